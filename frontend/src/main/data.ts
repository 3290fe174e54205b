// Loading of the module lists and of the current module's groups.
import { call, isMissingMethod } from '../bridge';
import { fallbackGroups } from './groups';
import { LIST_KEYS, LIST_METHODS, MODULE_KINDS, groupKindOf, type ModuleKind } from './modules';
import { state } from './state';

const GROUP_CACHE_MS = 3000;
const groupCache = new Map<ModuleKind, { at: number; names: string[] }>();

function records(kind: ModuleKind): { groupName: string }[] {
  return state[LIST_KEYS[kind]] as { groupName: string }[];
}

async function fetchList(kind: ModuleKind): Promise<void> {
  try {
    const list = await call<unknown>(LIST_METHODS[kind]);
    (state[LIST_KEYS[kind]] as unknown[]) = Array.isArray(list) ? list : [];
    if (kind === 'commands') state.commandsLoaded = true;
  } catch (err) {
    // A module this build does not carry simply has no records.
    if (!isMissingMethod(err)) throw err;
  }
}

/** The groups of a module kind, cached for 3 s; falls back to the groups the records name. */
export async function loadGroups(kind: ModuleKind, bypassCache = false): Promise<string[]> {
  const hit = groupCache.get(kind);
  if (!bypassCache && hit && Date.now() - hit.at < GROUP_CACHE_MS) return hit.names;
  let names: string[];
  try {
    const answer = await call<unknown>('ListFeatureGroups', kind);
    names = Array.isArray(answer) ? answer.map(String) : [];
    if (names.length === 0) names = ['默认'];
    groupCache.set(kind, { at: Date.now(), names });
  } catch {
    names = fallbackGroups(records(kind));
  }
  return names;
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
  const results = await Promise.allSettled(MODULE_KINDS.map(fetchList));
  await refreshGroups(true);
  void refreshSize();
  const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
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
