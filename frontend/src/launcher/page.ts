// State of the launcher window's page: a copy of the launcher data, reloaded when told or when
// the sync revision moved; launching; the window bounds kept for the next start.
import { computed, reactive } from 'vue';
import { call } from '../bridge';
import { setAlwaysOnTop, setBackgroundColour, windowBounds } from '../shell';
import { errorText, showError } from '../toast';
import { applySkin, normalizePrefs, type LauncherPrefs } from './prefs';
import { serialized } from './reload';
import { changeSignature, shownItems, type LauncherGroup, type LauncherItem } from './tiles';

const TOAST_MS = 2200;
const LAUNCH_GAP_MS = 500;

export const page = reactive({
  groups: [] as LauncherGroup[],
  items: [] as LauncherItem[],
  groupId: 0,
  prefs: normalizePrefs() as LauncherPrefs,
  rev: -1,
  search: '',
});

export const searching = computed(() => page.search.trim() !== '');
export const shown = computed(() => shownItems(page.items, page.groupId, page.search));

export function groupName(id: number): string {
  return page.groups.find((g) => g.id === id)?.name ?? '';
}

export function toastError(err: unknown): void {
  showError(errorText(err), TOAST_MS);
}

let panel: HTMLElement | null = null;

async function readAll(showErrors: boolean): Promise<void> {
  const before = changeSignature(page.groups, page.items, page.prefs, page.groupId);
  let { groups, items, groupId, prefs } = page;
  try {
    const received = await call<unknown>('GetLauncherPrefs');
    prefs = applySkin(received ?? prefs, panel, setBackgroundColour);
    void setAlwaysOnTop(prefs.topMost || prefs.edgeHide);
    call('ApplyLauncherRoundCorner', prefs.roundCorner).catch(() => undefined);
    try {
      page.rev = Number(await call<unknown>('GetLauncherSyncRev')) || 0;
    } catch {
      // The periodic check tries again.
    }
    groups = (await call<LauncherGroup[]>('ListLauncherGroups')) ?? [];
    if (!groups.some((g) => g.id === groupId)) groupId = groups[0]?.id ?? 0;
    items = (await call<LauncherItem[]>('ListLauncherItems', 0)) ?? [];
  } catch (err) {
    if (showErrors) toastError(err);
  }
  if (changeSignature(groups, items, prefs, groupId) === before) return;
  Object.assign(page, { groups, items, groupId, prefs });
}

export const reload = serialized(readAll);

/** Reloads when the data moved on since the last read, or when there is nothing to show. */
export async function checkRevision(): Promise<void> {
  let rev: number;
  try {
    rev = Number(await call<unknown>('GetLauncherSyncRev')) || 0;
  } catch {
    return;
  }
  if (page.rev === -1 || rev !== page.rev || page.items.length === 0) await reload(false);
}

let lastPress = -Infinity;

/** A press on a tile: a second one within 500 ms (the other half of a double click) is ignored. */
export function press(item: LauncherItem): void {
  const now = Date.now();
  if (now - lastPress < LAUNCH_GAP_MS) return;
  lastPress = now;
  void launch(item);
}

export async function launch(item: LauncherItem, elevated = false): Promise<void> {
  try {
    await call('LaunchLauncherItem', item.id, elevated);
  } catch (err) {
    toastError(err);
  }
}

export async function openFolder(item: LauncherItem): Promise<void> {
  try {
    await call('OpenLauncherItemFolder', item.id);
  } catch (err) {
    toastError(err);
  }
}

let boundsKey = '';

export async function saveBounds(): Promise<void> {
  const b = await windowBounds();
  if (!b) return;
  const key = [b.x, b.y, b.w, b.h].join(',');
  if (key === boundsKey) return;
  boundsKey = key;
  call('SaveLauncherWindowBounds', b.x, b.y, b.w, b.h).catch(() => undefined);
}

export function pauseEdgeHide(ms: number): void {
  call('PauseLauncherEdgeHide', ms).catch(() => undefined);
}

export function setPanel(el: HTMLElement | null): void {
  panel = el;
}
