import { describe, expect, it } from 'vitest';
import { isSidebarShortcut, loadSidebarHidden, saveSidebarHidden, SIDEBAR_KEY } from '../src/main/sidebar';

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
