// Start-up of the main page once the handlers are bound and the first view is selected:
// wait for the bridge, show version and theme, wait for the store, then either show the
// lock screen or load the data.
import { isMissingMethod, type Bridge } from '../bridge';
import { errorText } from '../toast';

export const DB_NOT_READY = '数据库未就绪';
export const STARTUP_FAILED = '初始化失败: ';

export interface StartupDeps {
  bridge: Pick<Bridge, 'call' | 'ready'>;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  showVersion: (answer: string) => void;
  applyTheme: (theme: unknown) => void;
  resetZoom: () => void;
  showLock: () => void;
  hideLock: () => void;
  loadSettings: () => Promise<unknown>;
  loadAll: () => Promise<void>;
  /** Whether the command list arrived; start-up loads once more after 200 ms when not. */
  commandsLoaded: () => boolean;
  showError: (text: string) => void;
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

export async function startPage(deps: StartupDeps): Promise<void> {
  try {
    deps.showVersion(await deps.bridge.ready());
    let theme: unknown = 'light';
    try {
      theme = await deps.bridge.call<string>('GetTheme');
    } catch {
      // The light look is the fallback.
    }
    deps.applyTheme(theme);
    deps.resetZoom();
    await waitForStore(deps);
    if ((await deps.bridge.call<boolean>('NeedUnlock')) === true) {
      deps.showLock();
      return;
    }
    deps.hideLock();
    await deps.loadSettings();
    await deps.loadAll();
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
