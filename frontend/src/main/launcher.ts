// The main window's launcher page: its copy of groups, the chosen group's items and the
// preferences, and every change it sends to App (which tells the launcher window).
import { reactive } from 'vue';
import { call } from '../bridge';
import { normalizePrefs, type LauncherPrefs } from '../launcher/prefs';
import { moveOnto, type LauncherGroup, type LauncherItem } from '../launcher/tiles';
import { errorText, showError, showToast } from '../toast';
import { askConfirm, askDelete, askPrompt } from './dialog';
import { newGroupError } from './groups';

export const launcher = reactive({
  groups: [] as LauncherGroup[],
  items: [] as LauncherItem[],
  groupId: 0,
  prefs: normalizePrefs() as LauncherPrefs,
});

function fail(err: unknown): void {
  showError(errorText(err));
}

/** Runs a change; its error is toasted and the page keeps what it shows. */
async function guarded(run: () => Promise<void>): Promise<void> {
  try {
    await run();
  } catch (err) {
    fail(err);
  }
}

export async function loadLauncher(): Promise<void> {
  await guarded(async () => {
    launcher.prefs = normalizePrefs(await call<unknown>('GetLauncherPrefs'));
    const groups = (await call<LauncherGroup[]>('ListLauncherGroups')) ?? [];
    launcher.groups = groups;
    if (!groups.some((g) => g.id === launcher.groupId)) launcher.groupId = groups[0]?.id ?? 0;
    launcher.items = launcher.groupId ? ((await call<LauncherItem[]>('ListLauncherItems', launcher.groupId)) ?? []) : [];
  });
}

export function chooseGroup(id: number): Promise<void> {
  launcher.groupId = id;
  return loadLauncher();
}

export function groupNameOf(id: number): string {
  return launcher.groups.find((g) => g.id === id)?.name ?? '';
}

export async function createGroup(): Promise<void> {
  const existing = launcher.groups.map((g) => g.name);
  const name = (await askPrompt('新分组名称', '新分组', 64, (value) => newGroupError(value, existing)))?.trim();
  if (!name) return;
  await guarded(async () => {
    launcher.groupId = Number(await call<unknown>('SaveLauncherGroup', { id: 0, name, sort: 0 }));
    await loadLauncher();
    showToast('已新建分组');
  });
}

export async function renameGroup(): Promise<void> {
  const group = launcher.groups.find((g) => g.id === launcher.groupId);
  if (!group) return;
  const others = launcher.groups.filter((g) => g.id !== group.id).map((g) => g.name);
  const name = (await askPrompt('重命名分组', group.name, 64, (value) => newGroupError(value, others)))?.trim();
  if (!name || name === group.name) return;
  await guarded(async () => {
    await call('SaveLauncherGroup', { id: group.id, name, sort: group.sort });
    await loadLauncher();
  });
}

export async function deleteGroup(): Promise<void> {
  if (!launcher.groupId || !(await askConfirm('确认删除该分组？组内程序将移到其它分组。'))) return;
  await guarded(async () => {
    await call('DeleteLauncherGroup', launcher.groupId);
    launcher.groupId = 0;
    await loadLauncher();
  });
}

async function reorderGroups(ids: number[]): Promise<void> {
  await guarded(async () => {
    await call('ReorderLauncherGroups', ids);
    await loadLauncher();
  });
}

/** Moves the chosen group one place up (-1) or down (1); nothing at the ends. */
export async function shiftGroup(delta: -1 | 1): Promise<void> {
  const ids = launcher.groups.map((g) => g.id);
  const at = ids.indexOf(launcher.groupId);
  const to = at + delta;
  if (at < 0 || to < 0 || to >= ids.length) return;
  [ids[at], ids[to]] = [ids[to], ids[at]];
  await reorderGroups(ids);
}

export async function dropGroupOnto(dragged: number, target: number): Promise<void> {
  const ids = launcher.groups.map((g) => g.id);
  const next = moveOnto(ids, dragged, target);
  if (next !== ids) await reorderGroups(next);
}

export async function dropItemOnto(dragged: number, target: number): Promise<void> {
  const ids = launcher.items.map((i) => i.id);
  const next = moveOnto(ids, dragged, target);
  if (next === ids) return;
  await guarded(async () => {
    await call('ReorderLauncherItems', launcher.groupId, next);
    await loadLauncher();
  });
}

export async function moveItemToGroup(item: LauncherItem, groupId: number): Promise<void> {
  if (groupId === item.groupId) return;
  await guarded(async () => {
    await call('SaveLauncherItem', { ...item, groupId, sort: 999999 });
    await loadLauncher();
    const name = groupNameOf(groupId);
    showToast(name ? `已移到「${name}」` : '已换组');
  });
}

export async function deleteItem(item: LauncherItem): Promise<void> {
  if (!(await askDelete('程序', item.title))) return;
  await guarded(async () => {
    await call('DeleteLauncherItem', item.id);
    await loadLauncher();
  });
}

export async function launchItem(item: LauncherItem, elevated = false): Promise<void> {
  await guarded(() => call('LaunchLauncherItem', item.id, elevated).then(() => undefined));
}

export async function openItemFolder(item: LauncherItem): Promise<void> {
  await guarded(() => call('OpenLauncherItemFolder', item.id).then(() => undefined));
}

// The page and the shell may both report one drop; the second report is dropped.
const SAME_DROP_MS = 1500;
let lastDrop = { key: '', at: 0 };

/** Adds each dropped path to the chosen group; one that fails does not stop the others, and
 * the message says how many were added and why the first failure failed. */
export async function addDropped(paths: string[]): Promise<void> {
  const key = paths.join('\n');
  const now = Date.now();
  if (paths.length === 0 || (key === lastDrop.key && now - lastDrop.at < SAME_DROP_MS)) return;
  lastDrop = { key, at: now };
  const groupId = launcher.groupId;
  let added = 0;
  let firstError: unknown = null;
  for (const path of paths) {
    try {
      await call('AddLauncherPath', groupId, path);
      added += 1;
    } catch (err) {
      firstError ??= err;
    }
  }
  await loadLauncher();
  if (added === 0) fail(firstError);
  else if (added === paths.length) showToast(`已添加拖入的文件 ${added} 个`);
  else showToast(`已添加拖入的文件 ${added} 个，${paths.length - added} 个未添加：${errorText(firstError)}`);
}

export async function addPicked(): Promise<void> {
  await guarded(async () => {
    const ids = await call<unknown>('PickLauncherFiles', launcher.groupId);
    if (!Array.isArray(ids) || ids.length === 0) return;
    await loadLauncher();
    showToast('已添加');
  });
}

export async function refreshIcons(): Promise<void> {
  if (!launcher.groupId) return;
  await guarded(async () => {
    const count = Number(await call<unknown>('RefreshLauncherGroupIcons', launcher.groupId)) || 0;
    await loadLauncher();
    showToast(count > 0 ? `已刷新 ${count} 个图标` : '没有可刷新的图标');
  });
}

export async function importRolan(): Promise<void> {
  await guarded(async () => {
    const answer = String((await call<unknown>('ImportRolanLauncherFile')) ?? '');
    if (!answer) return;
    await loadLauncher();
    showToast(answer);
  });
}

export async function openLightLauncher(): Promise<void> {
  await guarded(() => call('OpenLightLauncher').then(() => undefined));
}
