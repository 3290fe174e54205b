// Start-up of the main page once the handlers are bound and the first view is selected: one
// call answers version, theme, store and lock state and the settings, while the first view's
// list and groups are asked for beside it; then either the lock screen, or the first view's
// list drawn before the other lists load.
import { isMissingMethod, type Bridge } from '../bridge';
import { errorText } from '../toast';
import { MODULE_KINDS, type ModuleKind } from './modules';
import type { Settings } from './records';

export const DB_NOT_READY = '数据库未就绪';
export const STARTUP_FAILED = '初始化失败: ';

/** The answer of GetPageStart. */
export interface PageStart {
  version: string;
  theme: unknown;
  dbReady: boolean;
  needUnlock: boolean;
  /** Absent while locked or when the store could not read them. */
  settings: Settings | null;
  /** The number of records of each module, under the same condition; older back ends leave it out. */
  counts?: Record<string, unknown> | null;
  dbPath: string;
  dbSizeLabel: string;
}

/** `Early` is what readStart answers, handed unchanged to loadStart. */
export interface StartupDeps<Early = unknown> {
  bridge: Pick<Bridge, 'call' | 'firstAnswer'>;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  showVersion: (answer: string) => void;
  applyTheme: (theme: unknown) => void;
  resetZoom: () => void;
  showLock: () => void;
  hideLock: () => void;
  /** Takes settings already read into the page state. */
  applySettings: (settings: Settings) => void;
  /** Reads the settings, and the store's path and size. */
  loadSettings: () => Promise<unknown>;
  showStore: (path: string, sizeLabel: string) => void;
  /** Takes the record counts the sidebar shows until the lists arrive. */
  showCounts: (counts: Partial<Record<ModuleKind, number>>) => void;
  /** Reads the current view's list and groups without drawing them; rejects when a call fails. */
  readStart: () => Promise<Early>;
  /**
   * Draws the current view's list and groups (the early answers when given, else read now),
   * then loads the other lists.
   */
  loadStart: (early?: Early) => Promise<void>;
  loadAll: () => Promise<void>;
  /** Whether the command list arrived; start-up loads once more after 200 ms when not. */
  commandsLoaded: () => boolean;
  showError: (text: string) => void;
}

/** The counts of the known modules in an answer; anything but a whole number >= 0 is left out. */
export function recordCounts(answer: unknown): Partial<Record<ModuleKind, number>> {
  const out: Partial<Record<ModuleKind, number>> = {};
  if (typeof answer !== 'object' || answer === null) return out;
  for (const kind of MODULE_KINDS) {
    const n = (answer as Record<string, unknown>)[kind];
    if (Number.isSafeInteger(n) && (n as number) >= 0) out[kind] = n as number;
  }
  return out;
}

/** Polls IsDBReady (or GetDbPath on a back end without it) until the store is open. */
export async function waitForStore(
  deps: Pick<StartupDeps, 'bridge' | 'sleep' | 'now'>,
  timeoutMs = 20000,
  intervalMs = 40,
): Promise<void> {
  const deadline = deps.now() + timeoutMs;
  let probe = 'IsDBReady';
  for (;;) {
    try {
      const answer = await deps.bridge.call<unknown>(probe);
      if (probe === 'IsDBReady' ? answer === true : typeof answer === 'string' && answer !== '') return;
    } catch (err) {
      if (probe === 'IsDBReady' && isMissingMethod(err)) {
        probe = 'GetDbPath';
        continue;
      }
    }
    if (deps.now() >= deadline) throw new Error(DB_NOT_READY);
    await deps.sleep(intervalMs);
  }
}

export async function startPage<Early>(deps: StartupDeps<Early>): Promise<void> {
  // Asked before the start answer so the first draw waits for one round trip, not two. Used
  // only when that answer says the store was open and unlocked; a refusal (locked, store not
  // open, bridge not up) is dropped and the lists are read the usual way.
  const early = deps.readStart().catch(() => undefined);
  try {
    let start = await deps.bridge.firstAnswer<PageStart>('GetPageStart');
    const earlyUsable = start.dbReady === true && start.needUnlock === false;
    deps.showVersion(String(start.version ?? ''));
    deps.applyTheme(start.theme);
    deps.resetZoom();
    if (start.dbReady !== true) {
      await waitForStore(deps);
      start = await deps.bridge.call<PageStart>('GetPageStart');
      deps.applyTheme(start.theme);
    }
    if (start.needUnlock !== false) {
      deps.showLock();
      return;
    }
    deps.hideLock();
    if (start.settings) {
      deps.applySettings(start.settings);
      deps.showStore(start.dbPath, start.dbSizeLabel);
    } else {
      await deps.loadSettings();
    }
    // The sidebar's numbers are final before the first draw, not when the other lists arrive.
    deps.showCounts(recordCounts(start.counts));
    await deps.loadStart(earlyUsable ? await early : undefined);
    if (!deps.commandsLoaded()) {
      await deps.sleep(200);
      await deps.loadAll();
    }
  } catch (err) {
    deps.showError(STARTUP_FAILED + errorText(err));
    try {
      deps.showVersion(String((await deps.bridge.call<unknown>('GetVersion')) ?? ''));
    } catch {
      // The chip keeps what it showed.
    }
  }
}
