// What the group bar and the group menus do.
import { call } from '../bridge';
import { errorText, plainErrorText, showError, showToast } from '../toast';
import { askConfirm, askPrompt, openDialog } from './dialog';
import { reloadModule, refreshGroups } from './data';
import { DEFAULT_GROUP, newGroupError, orderedGroups } from './groups';
import { saveCollapsed } from './local';
import type { MenuItem } from './menu';
import { LIST_KEYS, groupKindOf, type ModuleKind } from './modules';
import { openGroup } from './remoteOpen';
import { state } from './state';
import { reactive } from 'vue';

export function currentKind(): ModuleKind {
  return groupKindOf(state.view);
}

export function isFolded(kind: string, name: string): boolean {
  return state.collapsed[kind]?.[name] === true;
}

export function setFolded(kind: string, name: string, folded: boolean): void {
  state.collapsed[kind] = { ...(state.collapsed[kind] ?? {}), [name]: folded };
  saveCollapsed(state.collapsed);
}

export function toggleFold(kind: string, name: string): void {
  setFolded(kind, name, !isFolded(kind, name));
}

export function foldAll(kind: ModuleKind, folded: boolean): void {
  const records = state[LIST_KEYS[kind]] as { groupName: string }[];
  const next: Record<string, boolean> = {};
  for (const name of orderedGroups(state.featureGroups, records)) next[name] = folded;
  state.collapsed[kind] = next;
  saveCollapsed(state.collapsed);
}

export async function createGroup(): Promise<void> {
  const kind = currentKind();
  const existing = orderedGroups(state.featureGroups, state[LIST_KEYS[kind]] as { groupName: string }[]);
  const answer = await askPrompt('新分组名称', '新分组', 64, (value) => newGroupError(value, existing));
  const name = answer?.trim() ?? '';
  if (!name) return;
  try {
    await call('CreateFeatureGroup', kind, name);
    state.groupFilter = name;
    await refreshGroups(true);
    showToast('已新建分组，保存时可直接选择');
  } catch (err) {
    showError(errorText(err));
  }
}

export async function moveGroup(name: string | undefined, delta: -1 | 1): Promise<void> {
  const kind = currentKind();
  const group = name ?? state.groupFilter;
  if (!group) {
    showError('请先点击要调整的分组（不要选「全部」）');
    return;
  }
  if (group === DEFAULT_GROUP) {
    showError('「默认」分组位置固定，请选择其它分组');
    return;
  }
  try {
    await call('MoveFeatureGroup', kind, group, delta);
    await refreshGroups(true);
  } catch (err) {
    showError(plainErrorText(err));
  }
}

export const renameForm = reactive({ kind: 'remote' as ModuleKind, oldName: '', newName: '', saving: false });

export function openRename(name: string): void {
  Object.assign(renameForm, { kind: currentKind(), oldName: name, newName: name, saving: false });
  openDialog('rename-group');
}

/** Saves the rename dialog; true when the dialog may close. */
export async function saveRename(): Promise<boolean> {
  const { kind, oldName } = renameForm;
  const newName = renameForm.newName.trim();
  if (!newName) {
    showError('请填写新名称');
    return false;
  }
  if (newName === oldName) return true;
  renameForm.saving = true;
  try {
    const moved = Number(await call<number>('RenameGroup', kind, oldName, newName)) || 0;
    const folds = { ...(state.collapsed[kind] ?? {}) };
    if (oldName in folds) {
      folds[newName] = folds[oldName];
      delete folds[oldName];
      state.collapsed[kind] = folds;
      saveCollapsed(state.collapsed);
    }
    if (state.groupFilter === oldName) state.groupFilter = newName;
    await reloadModule(kind);
    showToast(moved > 0 ? `已重命名分组（${moved} 条）` : '分组已更新');
    return true;
  } catch (err) {
    showError(errorText(err));
    return false;
  } finally {
    renameForm.saving = false;
  }
}

export async function deleteGroup(name: string): Promise<void> {
  const kind = currentKind();
  if (!(await askConfirm(`确认删除分组「${name}」？组内条目将移到「默认」。`))) return;
  try {
    await call('DeleteFeatureGroup', kind, name);
    if (state.groupFilter === name) state.groupFilter = '';
    await reloadModule(kind);
    showToast('已删除分组');
  } catch (err) {
    showError(errorText(err));
  }
}

export function groupMenu(name: string): MenuItem[] {
  const items: MenuItem[] = [{ label: '重命名', action: () => openRename(name) }];
  if (name !== DEFAULT_GROUP) {
    items.push(
      { label: '前移', action: () => void moveGroup(name, -1) },
      { label: '后移', action: () => void moveGroup(name, 1) },
      { label: '删除分组', action: () => void deleteGroup(name) },
    );
  }
  if (state.view === 'remote') {
    items.push(
      { separator: true },
      { label: '全部连接', action: () => void openGroup(name, false) },
      { label: '全部在终端中打开', action: () => void openGroup(name, true) },
    );
  }
  return items;
}

export function allMenu(): MenuItem[] {
  const kind = currentKind();
  return [
    { label: '全部展开', action: () => foldAll(kind, false) },
    { label: '全部折叠', action: () => foldAll(kind, true) },
  ];
}
