// @vitest-environment jsdom
// The launcher window's reload against a stand-in bridge (no server runs under vitest; the
// browser test drives the page against the launcher process of the built program).
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
const data = {
  rev: 1,
  groups: [
    { id: 1, name: '常用', sort: 0 },
    { id: 2, name: '工具', sort: 1 },
  ],
  items: [{ id: 5, groupId: 2, title: 'x', path: '/x', args: '', workDir: '', iconCache: '', sort: 0 }],
  prefs: { skin: 'teal' } as unknown,
  fail: '',
};

vi.mock('../src/bridge', () => ({
  call: async (method: string) => {
    calls.push(method);
    if (method === data.fail) throw new Error('数据库尚未就绪，请稍候');
    switch (method) {
      case 'GetLauncherPrefs':
        return data.prefs;
      case 'GetLauncherSyncRev':
        return data.rev;
      case 'ListLauncherGroups':
        return data.groups;
      case 'ListLauncherItems':
        return data.items;
      default:
        return null;
    }
  },
  on: () => () => undefined,
}));

const { checkRevision, page, reload } = await import('../src/launcher/page');
const { toast } = await import('../src/toast');

beforeEach(() => {
  calls.length = 0;
  data.fail = '';
  toast.text = '';
});

describe('launcher window reload', () => {
  it('reads everything, selects the first group and keeps a selection that still exists', async () => {
    await reload(true);
    expect(page.groupId).toBe(1);
    expect(page.prefs.skin).toBe('teal');
    expect(page.rev).toBe(1);
    expect(calls).toEqual(expect.arrayContaining(['GetLauncherPrefs', 'GetLauncherSyncRev', 'ListLauncherGroups', 'ListLauncherItems']));
    page.groupId = 2;
    await reload(true);
    expect(page.groupId).toBe(2);
    data.groups = [{ id: 1, name: '常用', sort: 0 }];
    await reload(true);
    expect(page.groupId).toBe(1);
  });

  it('keeps what it shows when a read fails, toasting only when asked', async () => {
    const before = page.items;
    data.items = [];
    data.fail = 'ListLauncherItems';
    await reload(false);
    expect(toast.text).toBe('');
    expect(page.items).toBe(before);
    await reload(true);
    expect(toast.text).toBe('数据库尚未就绪，请稍候');
    expect(toast.kind).toBe('error');
  });

  it('the periodic check reloads only when the revision moved or nothing is shown', async () => {
    data.items = [{ id: 6, groupId: 1, title: 'y', path: '/y', args: '', workDir: '', iconCache: '', sort: 0 }];
    await reload(false);
    calls.length = 0;
    await checkRevision();
    expect(calls).toEqual(['GetLauncherSyncRev']);
    data.rev = 2;
    await checkRevision();
    expect(calls).toContain('ListLauncherItems');
    expect(page.rev).toBe(2);
    calls.length = 0;
    data.items = [];
    await reload(false);
    calls.length = 0;
    await checkRevision();
    expect(calls).toContain('ListLauncherItems');
  });
});
