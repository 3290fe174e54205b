// Loading of the module lists and of the current module's groups.
import { markRaw, nextTick } from 'vue';
import { call, isMissingMethod } from '../bridge';
import { fallbackGroups } from './groups';
import { LIST_KEYS, LIST_METHODS, MODULE_KINDS, groupKindOf, type ModuleKind } from './modules';
import { state } from './state';

const GROUP_CACHE_MS = 3000;
const groupCache = new Map<ModuleKind, { at: number; names: string[] }>();

function records(kind: ModuleKind): { groupName: string }[] {
  return state[LIST_KEYS[kind]] as { groupName: string }[];
}

/** A module's records, or null when this build does not carry the module. */
async function readList(kind: ModuleKind): Promise<unknown[] | null> {
  try {
    const list = await call<unknown>(LIST_METHODS[kind]);
    return Array.isArray(list) ? list : [];
  } catch (err) {
    // A module this build does not carry simply has no records.
    if (!isMissingMethod(err)) throw err;
    return null;
  }
}

// A list is replaced whole when it loads and never changed in place, so it is kept raw: a
// filter or a draw over thousands of records then does not track each field of each record.
function keepList(kind: ModuleKind, list: unknown[] | null): void {
  state.loaded[kind] = true;
  if (!list) return;
  (state[LIST_KEYS[kind]] as unknown[]) = markRaw(list);
  if (kind === 'commands') state.commandsLoaded = true;
}

async function fetchList(kind: ModuleKind): Promise<void> {
  keepList(kind, await readList(kind));
}

/** Calls the list methods at once; a failing one leaves its list as it was. */
async function fetchLists(kinds: readonly ModuleKind[]): Promise<PromiseRejectedResult | undefined> {
  const results = await Promise.allSettled(kinds.map(fetchList));
  return results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
}

/** The groups of a module kind as the back end answers them; a failed call throws. */
async function readGroups(kind: ModuleKind): Promise<string[]> {
  const answer = await call<unknown>('ListFeatureGroups', kind);
  const names = Array.isArray(answer) ? answer.map(String) : [];
  return names.length > 0 ? names : ['默认'];
}

function keepGroups(kind: ModuleKind, names: string[]): void {
  groupCache.set(kind, { at: Date.now(), names });
}

/** The groups of a module kind, cached for 3 s; null when the call fails. */
async function fetchGroups(kind: ModuleKind, bypassCache: boolean): Promise<string[] | null> {
  const hit = groupCache.get(kind);
  if (!bypassCache && hit && Date.now() - hit.at < GROUP_CACHE_MS) return hit.names;
  try {
    const names = await readGroups(kind);
    keepGroups(kind, names);
    return names;
  } catch {
    return null;
  }
}

/** The groups of a module kind, cached for 3 s; falls back to the groups the records name. */
export async function loadGroups(kind: ModuleKind, bypassCache = false): Promise<string[]> {
  return (await fetchGroups(kind, bypassCache)) ?? fallbackGroups(records(kind));
}

/** Reloads the groups of the current view's kind into the page state. */
export async function refreshGroups(bypassCache = false): Promise<void> {
  const kind = groupKindOf(state.view);
  const names = await loadGroups(kind, bypassCache);
  if (groupKindOf(state.view) === kind) state.featureGroups = names;
}

export async function refreshSize(): Promise<void> {
  try {
    state.dbSizeLabel = String((await call<unknown>('GetDbSizeLabel')) ?? '');
  } catch {
    // The label keeps its last value.
  }
}

/** Calls the seven list methods at once; a failing one leaves its list as it was. */
export async function loadAll(): Promise<void> {
  const failed = await fetchLists(MODULE_KINDS);
  await refreshGroups(true);
  void refreshSize();
  if (failed) throw failed.reason;
}

/** The current view's list and groups, read together; nothing is kept in the page state. */
export interface StartLists {
  kind: ModuleKind;
  list: unknown[] | null;
  groups: string[];
}

/**
 * Reads the current view's list and groups without keeping them, so start-up can ask for them
 * before it knows whether the store is unlocked; rejects when either call fails.
 */
export async function readStart(): Promise<StartLists> {
  const kind = groupKindOf(state.view);
  const [list, groups] = await Promise.all([readList(kind), readGroups(kind)]);
  return { kind, list, groups };
}

/**
 * The start-up's loading: the current view's list and groups side by side (or the answers of
 * readStart when start-up has them), taken at once so the first draw shows the rows in their
 * groups' order; the other lists only after that draw.
 */
export async function loadStart(early?: StartLists): Promise<void> {
  const kind = groupKindOf(state.view);
  let list: unknown[] | null;
  let names: string[] | null;
  if (early?.kind === kind) {
    ({ list, groups: names } = early);
    keepGroups(kind, names);
  } else {
    [list, names] = await Promise.all([readList(kind), fetchGroups(kind, true)]);
  }
  keepList(kind, list);
  if (groupKindOf(state.view) === kind) state.featureGroups = names ?? fallbackGroups(records(kind));
  await nextTick();
  const failed = await fetchLists(MODULE_KINDS.filter((k) => k !== kind));
  if (failed) throw failed.reason;
}

export async function reloadModule(kind: ModuleKind): Promise<void> {
  await fetchList(kind);
  await refreshGroups(true);
  void refreshSize();
}

export function onDbReady(): void {
  if (!state.commandsLoaded && state.view) loadAll().catch(() => {});
}
