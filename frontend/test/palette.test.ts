// @vitest-environment jsdom
// The palette's entries and picks (the page itself is driven in tests/e2e/palette.test.mjs).
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { RECENT_KEY, closePalette, indexers, isPaletteOpen, isPaletteShortcut, loadPinyin, openPalette, palette, pick } from '../src/main/palette';
import { createSearch } from '../src/main/paletteMatch';
import type { Favorite, Note, WebPassword } from '../src/main/records';
import { state } from '../src/main/state';

const found = (entry: Parameters<typeof createSearch>[0][number], query: string) => createSearch([entry])(query, [], 10).length === 1;

describe('palette entries', () => {
  beforeAll(loadPinyin);

  it('finds a web password by its title, address and user, never by the password', () => {
    const p: WebPassword = { id: 1, title: '运维后台', url: 'https://ops.example.com', username: 'admin', password: 'Hunter2-secret', groupName: '默认', remark: '', updatedAt: '' };
    const entry = indexers.passwords(p);
    expect(['ywht', 'ops.example', 'admin'].map((q) => found(entry, q))).toEqual([true, true, true]);
    expect(found(entry, 'hunter2')).toBe(false);
    expect(JSON.stringify(entry)).not.toContain('Hunter2');
  });

  it("finds a note by the words of its text, not its markup", () => {
    const n: Note = { id: 2, name: '发布', content: '<p>先执行 <b>systemctl</b> reload</p>', groupName: '默认', color: 'gray', remark: '', updatedAt: '1' };
    expect([found(indexers.notes(n), 'systemctl reload'), found(indexers.notes(n), '<b>')]).toEqual([true, false]);
  });
});

describe('picks', () => {
  afterEach(() => {
    closePalette();
    state.locked = false;
    localStorage.clear();
  });

  const fav: Favorite = { id: 3, name: '查看磁盘', content: 'df -h', groupName: '默认', remark: '', updatedAt: '' };
  const withActions = () => ({ ...indexers.commands(fav), run: vi.fn(), show: vi.fn() });

  it('runs the main action on Enter and shows the record on Shift+Enter, remembering the latest pick first', () => {
    const a = withActions();
    const b = { ...withActions(), key: 'bookmarks:1' };
    openPalette();
    pick(a, false);
    expect([a.run.mock.calls.length, a.show.mock.calls.length, isPaletteOpen()]).toEqual([1, 0, false]);
    pick(b, true);
    expect([b.run.mock.calls.length, b.show.mock.calls.length]).toEqual([0, 1]);
    pick(a, false);
    expect(JSON.parse(localStorage.getItem(RECENT_KEY) ?? '')).toEqual(['commands:3', 'bookmarks:1']);
    expect(palette.recent).toEqual(['commands:3', 'bookmarks:1']);
  });

  it('does not open while the program is locked', () => {
    state.locked = true;
    openPalette();
    expect(isPaletteOpen()).toBe(false);
    state.locked = false;
    openPalette();
    expect(isPaletteOpen()).toBe(true);
  });

  it.each([
    [{ key: 'k', ctrlKey: true }, true],
    [{ key: 'K', metaKey: true }, true],
    [{ key: 'k', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'k', ctrlKey: true, altKey: true }, false],
    [{ key: 'k' }, false],
  ])('shortcut %j', (e, want) => {
    expect(isPaletteShortcut({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...e })).toBe(want);
  });
});
