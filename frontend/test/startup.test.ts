// The start-up sequence against a scripted back end (no server runs under vitest).
import { describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import { startPage, type StartupDeps } from '../src/main/startup';
import { fail, fakeEnv, ok, type Route } from './fakes';

function run(route: Route, commandsAfter = 1) {
  const f = fakeEnv(route);
  const log: string[] = [];
  let loads = 0;
  const deps: StartupDeps = {
    bridge: createBridge(f.env),
    sleep: f.env.sleep,
    now: f.env.now,
    showVersion: (v) => log.push(`version ${v}`),
    applyTheme: (t) => log.push(`theme ${t}`),
    resetZoom: () => log.push('zoom'),
    showLock: () => log.push('lock'),
    hideLock: () => log.push('unlock'),
    loadSettings: async () => void log.push('settings'),
    loadAll: async () => {
      loads++;
      log.push(`loadAll@${f.elapsed()}`);
    },
    commandsLoaded: () => loads >= commandsAfter,
    showError: (t) => log.push(`error ${t}`),
  };
  return { f, log, done: startPage(deps) };
}

const backEnd =
  (overrides: Record<string, Route> = {}): Route =>
  (method, args) => {
    if (overrides[method]) return overrides[method](method, args);
    switch (method) {
      case 'GetVersion':
        return ok('');
      case 'GetTheme':
        return ok('dark');
      case 'IsDBReady':
        return ok(true);
      case 'NeedUnlock':
        return ok(false);
      default:
        return fail('未知方法: ' + method);
    }
  };

describe('startPage', () => {
  it('shows version and theme, waits for the store and loads the data', async () => {
    let polls = 0;
    const { f, log, done } = run(backEnd({ IsDBReady: () => ok(++polls >= 3) }));
    await done;
    expect(log).toEqual(['version ', 'theme dark', 'zoom', 'unlock', 'settings', 'loadAll@80']);
    expect(f.sent.map((s) => s.method)).toEqual([
      'GetVersion',
      'GetTheme',
      'IsDBReady',
      'IsDBReady',
      'IsDBReady',
      'NeedUnlock',
    ]);
    expect(f.elapsed()).toBe(2 * 40);
  });

  it('stops at the lock screen when NeedUnlock answers true', async () => {
    const { log, done } = run(backEnd({ NeedUnlock: () => ok(true) }));
    await done;
    expect(log).toEqual(['version ', 'theme dark', 'zoom', 'lock']);
  });

  it('uses the light theme when GetTheme fails', async () => {
    const { log, done } = run(backEnd({ GetTheme: () => fail('读取失败') }));
    await done;
    expect(log).toContain('theme light');
  });

  it('falls back to GetDbPath when the back end has no IsDBReady', async () => {
    let polls = 0;
    const { f, log, done } = run(
      backEnd({
        IsDBReady: () => fail('未知方法: IsDBReady'),
        GetDbPath: () => ok(++polls >= 2 ? 'Pellmor.db' : ''),
      }),
    );
    await done;
    expect(log.at(-1)).toMatch(/^loadAll/);
    expect(f.sent.map((s) => s.method).filter((m) => m !== 'GetVersion' && m !== 'GetTheme')).toEqual([
      'IsDBReady',
      'GetDbPath',
      'GetDbPath',
      'NeedUnlock',
    ]);
  });

  it('reports 数据库未就绪 after 20 s and shows the version again', async () => {
    const { f, log, done } = run(backEnd({ IsDBReady: () => ok(false), GetVersion: () => ok('V261206') }));
    await done;
    expect(log).toEqual([
      'version V261206',
      'theme dark',
      'zoom',
      'error 初始化失败: 数据库未就绪',
      'version V261206',
    ]);
    expect(f.elapsed()).toBeGreaterThanOrEqual(20000);
    expect(f.sent.some((s) => s.method === 'NeedUnlock')).toBe(false);
  });

  it('reports a bridge that never answers as 程序接口未就绪', async () => {
    const { log, done } = run(() => new TypeError('Failed to fetch'));
    await done;
    expect(log).toEqual(['error 初始化失败: 程序接口未就绪']);
  });

  it('shows the error text of a failing call unchanged', async () => {
    const { log, done } = run(backEnd({ NeedUnlock: () => fail('读取设置失败: disk I/O error') }));
    await done;
    expect(log).toContain('error 初始化失败: 读取设置失败: disk I/O error');
    expect(log.some((l) => l.startsWith('loadAll'))).toBe(false);
  });

  it('loads everything once more after 200 ms when no command arrived', async () => {
    const { log, done } = run(backEnd(), 2);
    await done;
    expect(log.slice(-3)).toEqual(['settings', 'loadAll@0', 'loadAll@200']);
  });
});
