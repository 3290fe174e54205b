// The start-up sequence against a scripted back end (no server runs under vitest).
import { describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import { recordCounts, startPage, type StartupDeps } from '../src/main/startup';
import { fail, fakeEnv, ok, type Route } from './fakes';

function run(route: Route, commandsAfter = 1, settingsError = '') {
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
    applySettings: (s) => log.push(`settings given ${s.theme}`),
    loadSettings: async () => {
      if (settingsError) throw new Error(settingsError);
      log.push('settings');
    },
    showStore: (path, size) => log.push(`store ${path} ${size}`),
    showCounts: (c) => log.push(`counts ${JSON.stringify(c)}`),
    loadStart: async () => {
      loads++;
      log.push(`loadStart@${f.elapsed()}`);
    },
    loadAll: async () => {
      loads++;
      log.push(`loadAll@${f.elapsed()}`);
    },
    commandsLoaded: () => loads >= commandsAfter,
    showError: (t) => log.push(`error ${t}`),
  };
  return { f, log, done: startPage(deps) };
}

const start = (changes: Record<string, unknown> = {}) =>
  ok({
    version: '',
    theme: 'dark',
    dbReady: true,
    needUnlock: false,
    settings: { theme: 'dark' },
    counts: { remote: 0, commands: 42 },
    dbPath: 'Pellmor.db',
    dbSizeLabel: '12.0 KB',
    ...changes,
  });

const backEnd =
  (overrides: Record<string, Route> = {}): Route =>
  (method, args) => {
    if (overrides[method]) return overrides[method](method, args);
    switch (method) {
      case 'GetPageStart':
        return start();
      case 'GetVersion':
        return ok('');
      case 'IsDBReady':
        return ok(true);
      default:
        return fail('未知方法: ' + method);
    }
  };

describe('startPage', () => {
  it('draws from one start-up answer: version, theme, settings, store, counts, then the lists', async () => {
    const { f, log, done } = run(backEnd());
    await done;
    expect(log).toEqual([
      'version ',
      'theme dark',
      'zoom',
      'unlock',
      'settings given dark',
      'store Pellmor.db 12.0 KB',
      'counts {"remote":0,"commands":42}',
      'loadStart@0',
    ]);
    expect(f.sent.map((s) => s.method)).toEqual(['GetPageStart']);
  });

  it('waits for the store, then asks again and applies the stored theme', async () => {
    let polls = 0;
    let starts = 0;
    const { f, log, done } = run(
      backEnd({
        GetPageStart: () => (++starts === 1 ? start({ dbReady: false, theme: 'light', settings: null }) : start()),
        IsDBReady: () => ok(++polls >= 3),
      }),
    );
    await done;
    expect(log).toEqual([
      'version ',
      'theme light',
      'zoom',
      'theme dark',
      'unlock',
      'settings given dark',
      'store Pellmor.db 12.0 KB',
      'counts {"remote":0,"commands":42}',
      'loadStart@80',
    ]);
    expect(f.sent.map((s) => s.method)).toEqual(['GetPageStart', 'IsDBReady', 'IsDBReady', 'IsDBReady', 'GetPageStart']);
  });

  it('polls GetPageStart until the bridge answers', async () => {
    let tries = 0;
    const { f, log, done } = run(
      backEnd({ GetPageStart: () => (++tries < 3 ? new TypeError('Failed to fetch') : start({ version: 'V261206' })) }),
    );
    await done;
    expect(log[0]).toBe('version V261206');
    expect(f.elapsed()).toBe(2 * 30);
  });

  it('stops at the lock screen when the store is locked, and loads nothing', async () => {
    const { f, log, done } = run(backEnd({ GetPageStart: () => start({ needUnlock: true, settings: null }) }));
    await done;
    expect(log).toEqual(['version ', 'theme dark', 'zoom', 'lock']);
    expect(f.sent.map((s) => s.method)).toEqual(['GetPageStart']);
  });

  it('treats an answer without the lock state as locked', async () => {
    const { log, done } = run(backEnd({ GetPageStart: () => start({ needUnlock: undefined }) }));
    await done;
    expect(log.at(-1)).toBe('lock');
  });

  it('reads the settings itself when the answer carries none', async () => {
    const { log, done } = run(backEnd({ GetPageStart: () => start({ settings: null }) }));
    await done;
    expect(log.slice(-3)).toEqual(['settings', 'counts {"remote":0,"commands":42}', 'loadStart@0']);
  });

  it('gives the sidebar no counts from an answer without them', async () => {
    const { log, done } = run(backEnd({ GetPageStart: () => start({ counts: undefined }) }));
    await done;
    expect(log.slice(-2)).toEqual(['counts {}', 'loadStart@0']);
  });

  it('falls back to GetDbPath when the back end has no IsDBReady', async () => {
    let polls = 0;
    let starts = 0;
    const { f, log, done } = run(
      backEnd({
        GetPageStart: () => (++starts === 1 ? start({ dbReady: false }) : start()),
        IsDBReady: () => fail('未知方法: IsDBReady'),
        GetDbPath: () => ok(++polls >= 2 ? 'Pellmor.db' : ''),
      }),
    );
    await done;
    expect(log.at(-1)).toMatch(/^loadStart/);
    expect(f.sent.map((s) => s.method)).toEqual(['GetPageStart', 'IsDBReady', 'GetDbPath', 'GetDbPath', 'GetPageStart']);
  });

  it('reports 数据库未就绪 after 20 s and shows the version again', async () => {
    const { f, log, done } = run(
      backEnd({ GetPageStart: () => start({ dbReady: false, version: 'V261206' }), IsDBReady: () => ok(false), GetVersion: () => ok('V261206') }),
    );
    await done;
    expect(log).toEqual(['version V261206', 'theme dark', 'zoom', 'error 初始化失败: 数据库未就绪', 'version V261206']);
    expect(f.elapsed()).toBeGreaterThanOrEqual(20000);
    expect(f.sent.filter((s) => s.method === 'GetPageStart')).toHaveLength(1);
  });

  it('reports a bridge that never answers as 程序接口未就绪', async () => {
    const { log, done } = run(() => new TypeError('Failed to fetch'));
    await done;
    expect(log).toEqual(['error 初始化失败: 程序接口未就绪']);
  });

  it('shows the error text of a failing load unchanged', async () => {
    const { log, done } = run(backEnd({ GetPageStart: () => start({ settings: null }) }), 1, '读取设置失败: disk I/O error');
    await done;
    expect(log).toContain('error 初始化失败: 读取设置失败: disk I/O error');
    expect(log.some((l) => l.startsWith('load'))).toBe(false);
  });

  it('loads everything once more after 200 ms when no command arrived', async () => {
    const { log, done } = run(backEnd(), 2);
    await done;
    expect(log.slice(-2)).toEqual(['loadStart@0', 'loadAll@200']);
  });
});

describe('recordCounts', () => {
  it.each([
    [{ remote: 3, database: 0, passwords: 12 }, { remote: 3, database: 0, passwords: 12 }],
    // Unknown kinds and values that are no count are left out, the rest kept.
    [{ remote: -1, notes: 2.5, gallery: '7', bookmarks: null, hosts: 4, commands: 9 }, { commands: 9 }],
    [null, {}],
    [undefined, {}],
    [[1, 2], {}],
    ['{"remote":1}', {}],
  ])('%j → %j', (answer, expected) => {
    expect(recordCounts(answer)).toEqual(expected);
  });
});
