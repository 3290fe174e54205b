// The start-up sequence against a scripted back end (no server runs under vitest).
import { describe, expect, it } from 'vitest';
import { createBridge } from '../src/bridge';
import { recordCounts, startPage, type StartupDeps } from '../src/main/startup';
import { fail, fakeEnv, ok, type Answer, type Route } from './fakes';

// The first view's reads stand for data.ts's: the list and its groups through the same bridge, so
// the calls sent show whether the list was asked for once or twice.
function run(route: Route, commandsAfter = 1, settingsError = '') {
  const f = fakeEnv(route);
  const log: string[] = [];
  const given: unknown[] = [];
  let loads = 0;
  const bridge = createBridge(f.env);
  const deps: StartupDeps<{ list: unknown; groups: unknown }> = {
    bridge,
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
    readStart: async () => {
      const [list, groups] = await Promise.all([bridge.call('ListConnections'), bridge.call('ListFeatureGroups', 'remote')]);
      return { list, groups };
    },
    loadStart: async (early) => {
      loads++;
      if (!early) await bridge.call('ListConnections');
      if (early) given.push(early);
      log.push(`loadStart${early ? ' early' : ''}@${f.elapsed()}`);
    },
    loadAll: async () => {
      loads++;
      log.push(`loadAll@${f.elapsed()}`);
    },
    commandsLoaded: () => loads >= commandsAfter,
    showError: (t) => log.push(`error ${t}`),
  };
  return { f, log, given, done: startPage(deps) };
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
      case 'ListConnections':
        return ok([{ name: 'web' }]);
      case 'ListFeatureGroups':
        return ok(['默认']);
      default:
        return fail('未知方法: ' + method);
    }
  };

describe('startPage', () => {
  it('draws from one round trip: the start answer, and the first list and groups asked for beside it', async () => {
    const { f, log, given, done } = run(backEnd());
    await done;
    expect(log).toEqual([
      'version ',
      'theme dark',
      'zoom',
      'unlock',
      'settings given dark',
      'store Pellmor.db 12.0 KB',
      'counts {"remote":0,"commands":42}',
      'loadStart early@0',
    ]);
    expect(given).toEqual([{ list: [{ name: 'web' }], groups: ['默认'] }]);
    // All three left before any answer came back, and the list was not asked for again.
    expect(f.sent.map((s) => s.method)).toEqual(['ListConnections', 'ListFeatureGroups', 'GetPageStart']);
  });

  it.each<[string, Answer | null, Answer | null]>([
    ['the list', fail('读取失败: disk I/O error'), null],
    ['the groups', null, fail('读取失败: disk I/O error')],
    ['both, the bridge not up yet', new TypeError('Failed to fetch'), new TypeError('Failed to fetch')],
  ])('drops the early answers when %s failed, and loads the usual way without an error', async (_, firstList, groups) => {
    let lists = 0;
    const { f, log, given, done } = run(
      backEnd({
        // Only the early list call fails; the usual load after it gets its answer.
        ListConnections: () => (++lists === 1 && firstList) || ok([]),
        ...(groups && { ListFeatureGroups: () => groups }),
      }),
    );
    await done;
    expect(log.at(-1)).toBe('loadStart@0');
    expect(log.some((l) => l.startsWith('error'))).toBe(false);
    expect(given).toEqual([]);
    expect(f.sent.filter((s) => s.method === 'ListConnections')).toHaveLength(2);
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
    // Whatever the early calls got while the store was opening is not used.
    expect(f.sent.map((s) => s.method)).toEqual([
      'ListConnections',
      'ListFeatureGroups',
      'GetPageStart',
      'IsDBReady',
      'IsDBReady',
      'IsDBReady',
      'GetPageStart',
      'ListConnections',
    ]);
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

  it.each([
    ['refused', { ListConnections: () => fail('数据密钥未就绪：请先解锁程序密码') }],
    // The store locked between the early calls' answers and the start answer.
    ['answered', {}],
  ])('stops at the lock screen when the store is locked, the early calls %s: nothing drawn, no error', async (_, lists) => {
    const { f, log, given, done } = run(backEnd({ ...lists, GetPageStart: () => start({ needUnlock: true, settings: null }) }));
    await done;
    expect(log).toEqual(['version ', 'theme dark', 'zoom', 'lock']);
    expect(given).toEqual([]);
    expect(f.sent.map((s) => s.method)).toEqual(['ListConnections', 'ListFeatureGroups', 'GetPageStart']);
  });

  it('treats an answer without the lock state as locked', async () => {
    const { log, done } = run(backEnd({ GetPageStart: () => start({ needUnlock: undefined }) }));
    await done;
    expect(log.at(-1)).toBe('lock');
  });

  it('reads the settings itself when the answer carries none', async () => {
    const { log, done } = run(backEnd({ GetPageStart: () => start({ settings: null }) }));
    await done;
    expect(log.slice(-3)).toEqual(['settings', 'counts {"remote":0,"commands":42}', 'loadStart early@0']);
  });

  it('gives the sidebar no counts from an answer without them', async () => {
    const { log, done } = run(backEnd({ GetPageStart: () => start({ counts: undefined }) }));
    await done;
    expect(log.slice(-2)).toEqual(['counts {}', 'loadStart early@0']);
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
    expect(f.sent.map((s) => s.method).filter((m) => !m.startsWith('List'))).toEqual([
      'GetPageStart',
      'IsDBReady',
      'GetDbPath',
      'GetDbPath',
      'GetPageStart',
    ]);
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
    expect(log.slice(-2)).toEqual(['loadStart early@0', 'loadAll@200']);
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
