import { describe, expect, it } from 'vitest';
import { isSidebarShortcut, loadSidebarHidden, saveSidebarHidden, sidebarCount, SIDEBAR_KEY } from '../src/main/sidebar';

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
  } as Storage;
}

describe('sidebar state', () => {
  it('round-trips through tg.sidebarHidden as "1" and "0"', () => {
    const storage = memoryStorage();
    expect(loadSidebarHidden(storage)).toBe(false);
    saveSidebarHidden(storage, true);
    expect(storage.getItem(SIDEBAR_KEY)).toBe('1');
    expect(loadSidebarHidden(storage)).toBe(true);
    saveSidebarHidden(storage, false);
    expect(storage.getItem(SIDEBAR_KEY)).toBe('0');
    expect(loadSidebarHidden(storage)).toBe(false);
  });

  it('treats a storage that throws as an open sidebar', () => {
    const broken = {
      getItem: () => {
        throw new Error('blocked');
      },
      setItem: () => {
        throw new Error('blocked');
      },
    };
    expect(loadSidebarHidden(broken)).toBe(false);
    expect(() => saveSidebarHidden(broken, true)).not.toThrow();
  });

  it.each([
    [{ key: 'b', ctrlKey: true, metaKey: false, altKey: false }, true],
    [{ key: 'B', ctrlKey: true, metaKey: false, altKey: false }, true],
    [{ key: 'b', ctrlKey: false, metaKey: true, altKey: false }, true],
    [{ key: 'b', ctrlKey: true, metaKey: false, altKey: true }, false],
    [{ key: 'b', ctrlKey: false, metaKey: false, altKey: false }, false],
    [{ key: 'n', ctrlKey: true, metaKey: false, altKey: false }, false],
  ])('shortcut %j → %j', (e, expected) => {
    expect(isSidebarShortcut(e)).toBe(expected);
  });
});

describe('sidebar counts', () => {
  it.each([
    // Before the list arrives: the start-up's count, not the empty list's 0.
    [[], undefined, 42, 42],
    [[], false, 0, 0],
    // No count answered (an older back end, or locked): the list's length as it is.
    [[], undefined, undefined, 0],
    // Once the list arrived its length wins, so an add or delete since start shows.
    [['a', 'b', 'c'], true, 42, 3],
    [[], true, 5, 0],
  ])('list %j, arrived %j, start count %j → %j', (list, arrived, startCount, expected) => {
    expect(sidebarCount(list, arrived, startCount)).toBe(expected);
  });
});
