// The main window's launcher page against a stand-in bridge (no server runs under vitest; the
// browser tests drive the same page against the built program).
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: [string, unknown[]][] = [];
let answer: (method: string, args: unknown[]) => unknown = () => null;

vi.mock('../src/bridge', () => ({
  call: async (method: string, ...args: unknown[]) => {
    calls.push([method, args]);
    const result = answer(method, args);
    if (result instanceof Error) throw result;
    return result;
  },
}));

const { addDropped, launcher, shiftGroup } = await import('../src/main/launcher');
const { toast } = await import('../src/toast');

beforeEach(() => {
  calls.length = 0;
  toast.text = '';
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 0, 1, 12, 0, 0));
});

describe('dropped files', () => {
  it('adds each path to the chosen group, skips failures and toasts once', async () => {
    launcher.groups = [{ id: 7, name: '工具', sort: 0 }];
    launcher.groupId = 7;
    answer = (method, args) => {
      if (method === 'AddLauncherPath' && args[1] === '/bad') return new Error('无效路径');
      if (method === 'ListLauncherGroups') return launcher.groups;
      return method === 'ListLauncherItems' ? [] : null;
    };
    await addDropped(['/a', '/bad', '/c']);
    expect(calls.filter(([m]) => m === 'AddLauncherPath')).toEqual([
      ['AddLauncherPath', [7, '/a']],
      ['AddLauncherPath', [7, '/bad']],
      ['AddLauncherPath', [7, '/c']],
    ]);
    expect(toast.text).toBe('已添加拖入的文件 2 个，1 个未添加：无效路径');
    expect(toast.kind).toBe('info');
  });

  it('adds a drop reported twice once, and the same files again later', async () => {
    launcher.groupId = 0;
    launcher.groups = [];
    answer = (method) => (method === 'ListLauncherGroups' ? [] : null);
    await addDropped(['/x', '/y']);
    await addDropped(['/x', '/y']);
    expect(calls.filter(([m]) => m === 'AddLauncherPath')).toEqual([
      ['AddLauncherPath', [0, '/x']],
      ['AddLauncherPath', [0, '/y']],
    ]);
    vi.setSystemTime(new Date(2026, 0, 1, 12, 0, 2));
    await addDropped(['/x', '/y']);
    expect(calls.filter(([m]) => m === 'AddLauncherPath')).toHaveLength(4);
  });
});

describe('group order', () => {
  beforeEach(() => {
    launcher.groups = [
      { id: 1, name: 'a', sort: 0 },
      { id: 2, name: 'b', sort: 1 },
      { id: 3, name: 'c', sort: 2 },
    ];
    answer = (method) => (method === 'ListLauncherGroups' ? launcher.groups : method === 'ListLauncherItems' ? [] : null);
  });

  it.each([
    [2, -1, [2, 1, 3]],
    [2, 1, [1, 3, 2]],
  ] as const)('moves group %i by %i', async (id, delta, order) => {
    launcher.groupId = id;
    await shiftGroup(delta);
    expect(calls[0]).toEqual(['ReorderLauncherGroups', [order]]);
  });

  it.each([
    [1, -1],
    [3, 1],
  ] as const)('does nothing at the ends (group %i by %i)', async (id, delta) => {
    launcher.groupId = id;
    await shiftGroup(delta);
    expect(calls).toEqual([]);
  });
});
