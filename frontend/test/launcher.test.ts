// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { applySkin, normalizePrefs, rgbOf } from '../src/launcher/prefs';
import { serialized } from '../src/launcher/reload';
import { fileDropOf, pathsFromUriList } from '../src/shell';
import {
  cellWidth,
  changeSignature,
  gridColumns,
  itemMatches,
  letterOf,
  moveOnto,
  shownItems,
  type LauncherItem,
} from '../src/launcher/tiles';

function item(id: number, groupId: number, title: string, path = ''): LauncherItem {
  return { id, groupId, title, path, args: '', workDir: '', iconCache: '', sort: id };
}

describe('normalizePrefs', () => {
  it.each([
    [{}, { iconSize: 32, columns: 0, layoutMode: 'row', skin: 'blue', opacity: 100, topMost: false, edgeHide: true, roundCorner: true }],
    [{ opacity: 40, skin: 'pink', iconSize: 0, columns: -3 }, { opacity: 55, skin: 'blue', iconSize: 32, columns: 0 }],
    [{ opacity: 0, iconSize: 200, columns: 30, layoutMode: 'TILE' }, { opacity: 100, iconSize: 96, columns: 12, layoutMode: 'row' }],
    [{ opacity: '70', iconSize: 'x', columns: '4', layoutMode: 'tile', skin: 'dark' }, { opacity: 70, iconSize: 32, columns: 4, layoutMode: 'tile', skin: 'dark' }],
    [{ topMost: 1, edgeHide: 0, roundCorner: null }, { topMost: true, edgeHide: true, roundCorner: true }],
    [{ topMost: '', edgeHide: false, roundCorner: false }, { topMost: false, edgeHide: false, roundCorner: false }],
  ])('%j', (input, wanted) => {
    expect(normalizePrefs(input)).toMatchObject(wanted);
  });

  it('takes nothing but an object', () => {
    expect(normalizePrefs(null)).toEqual(normalizePrefs({}));
    expect(normalizePrefs('teal')).toEqual(normalizePrefs({}));
  });
});

describe('applySkin', () => {
  beforeEach(() => {
    document.documentElement.className = 'launcher-html';
    document.body.innerHTML = '<main></main>';
    document.body.removeAttribute('style');
  });

  it('sets the skin on root, body and panel and rounds the panel', () => {
    const main = document.querySelector('main')!;
    const bg = vi.fn();
    applySkin({ skin: 'teal', opacity: 80 }, main, bg);
    for (const el of [document.documentElement, document.body, main]) {
      expect(el.style.getPropertyValue('--ln-accent')).toBe('#0f766e');
      expect(el.style.getPropertyValue('--ln-accent-on')).toBe('#14b8a6');
      expect(el.style.getPropertyValue('--ln-opacity')).toBe('0.8');
      expect(el.dataset.lnSkin).toBe('teal');
    }
    expect(main.classList.contains('is-round')).toBe(true);
    expect(bg).toHaveBeenCalledWith(0, 0, 0, 0);
  });

  it('without round corners paints the window in the accent, opaque, and survives a failing shell', () => {
    const main = document.querySelector('main')!;
    const bg = vi.fn(() => {
      throw new Error('no window');
    });
    expect(applySkin({ skin: 'orange', roundCorner: false }, main, bg).skin).toBe('orange');
    expect(bg).toHaveBeenCalledWith(0xc2, 0x41, 0x0c, 255);
    expect(main.classList.contains('is-round')).toBe(false);
    const rejecting = vi.fn(() => Promise.reject(new Error('gone')));
    applySkin({ roundCorner: false }, main, rejecting);
    expect(rejecting).toHaveBeenCalledWith(47, 108, 181, 255);
  });

  it('leaves the main window page opaque', () => {
    document.documentElement.className = '';
    const main = document.querySelector('main')!;
    applySkin({ roundCorner: true }, main);
    expect(main.classList.contains('is-round')).toBe(false);
    expect(document.body.style.background).toBe('');
  });

  it('reads colours it cannot parse as the blue accent', () => {
    expect(rgbOf('#ffffff')).toEqual([255, 255, 255]);
    expect(rgbOf('blue')).toEqual([47, 108, 181]);
  });
});

describe('search', () => {
  const items = [
    item(1, 1, '微信', '/opt/wechat/wechat'),
    item(2, 2, '远程桌面', '/usr/bin/remmina'),
    item(3, 2, 'Notepad++', 'C:\\Tools\\notepad++.exe'),
    item(4, 1, '记事本', '/usr/bin/gedit'),
    item(5, 3, '绿色软件', '/opt/lv/lv'),
  ];
  const ids = (q: string, group = 0) => shownItems(items, group, q).map((i) => i.id);

  it.each([
    ['wx', [1]],
    ['weixin', [1]],
    ['yczm', [2]],
    ['yuanchengzhuom', [2]],
    ['zhuomian', [2]],
    ['NOTE', [3]],
    ['notepad++.exe', [3]],
    ['gedit', [4]],
    ['/usr/bin', [2, 4]],
    ['jsb', [4]],
    ['lvse', [5]],
    ['  wx  ', [1]],
    ['zzz', []],
  ])('%s finds %j across all groups', (q, wanted) => {
    expect(ids(q, 2)).toEqual(wanted);
  });

  it('without a query shows the selected group, or all without one', () => {
    expect(ids('', 2)).toEqual([2, 3]);
    expect(ids('   ', 1)).toEqual([1, 4]);
    expect(ids('', 0)).toEqual([1, 2, 3, 4, 5]);
  });

  it('matches nothing for an empty title and path', () => {
    expect(itemMatches(item(9, 1, ''), 'a')).toBe(false);
  });
});

describe('grid', () => {
  it.each([
    [{ layoutMode: 'tile', columns: 3, iconSize: 48 }, 88, 'repeat(3, 88px)'],
    [{ layoutMode: 'tile', columns: 0, iconSize: 32 }, 72, 'repeat(auto-fill, 72px)'],
    [{ layoutMode: 'row', columns: 0, iconSize: 32 }, 140, 'repeat(auto-fill, minmax(140px, 1fr))'],
    [{ layoutMode: 'row', columns: 2, iconSize: 96 }, 196, 'repeat(2, minmax(0, 1fr))'],
  ])('%j', (p, cell, template) => {
    const prefs = normalizePrefs(p);
    expect(cellWidth(prefs)).toBe(cell);
    expect(gridColumns(prefs)).toBe(template);
  });

  it.each([
    ['notepad', 'N'],
    ['  微信', '微'],
    ['', '?'],
    ['😀x', '😀'],
  ])('letter of %j is %s', (title, letter) => {
    expect(letterOf(title)).toBe(letter);
  });
});

describe('order', () => {
  it.each([
    [1, 3, [2, 3, 1, 4]],
    [4, 2, [1, 4, 2, 3]],
    [2, 2, [1, 2, 3, 4]],
    [9, 2, [1, 2, 3, 4]],
    [2, 9, [1, 2, 3, 4]],
  ])('dropping %i onto %i', (dragged, target, wanted) => {
    expect(moveOnto([1, 2, 3, 4], dragged, target)).toEqual(wanted);
  });

  it('signature follows what the grid draws', () => {
    const prefs = normalizePrefs({});
    const base = changeSignature([{ id: 1, name: 'a', sort: 0 }], [item(1, 1, 'x')], prefs, 1);
    expect(changeSignature([{ id: 1, name: 'a', sort: 0 }], [item(1, 1, 'x')], prefs, 1)).toBe(base);
    expect(changeSignature([{ id: 1, name: 'b', sort: 0 }], [item(1, 1, 'x')], prefs, 1)).not.toBe(base);
    expect(changeSignature([{ id: 1, name: 'a', sort: 0 }], [{ ...item(1, 1, 'x'), iconCache: 'data:' }], prefs, 1)).not.toBe(base);
    expect(changeSignature([{ id: 1, name: 'a', sort: 0 }], [item(1, 1, 'x')], { ...prefs, skin: 'dark' }, 1)).not.toBe(base);
    expect(changeSignature([{ id: 1, name: 'a', sort: 0 }], [item(1, 1, 'x')], prefs, 2)).not.toBe(base);
  });
});

describe('serialized reload', () => {
  it('merges calls made during a run into one follow-up run', async () => {
    const gates: (() => void)[] = [];
    let runs = 0;
    const reload = serialized(async () => {
      runs++;
      await new Promise<void>((resolve) => gates.push(resolve));
    });
    const first = reload(true);
    await reload(true);
    await reload(false);
    expect(runs).toBe(1);
    gates.shift()!();
    await vi.waitFor(() => expect(runs).toBe(2));
    gates.shift()!();
    await first;
    expect(runs).toBe(2);
    const again = reload(true);
    expect(runs).toBe(3);
    gates.shift()!();
    await again;
  });

  it('runs again after a failing run', async () => {
    let runs = 0;
    const reload = serialized(async () => {
      runs++;
      throw new Error('boom');
    });
    await expect(reload(1)).rejects.toThrow('boom');
    await expect(reload(1)).rejects.toThrow('boom');
    expect(runs).toBe(2);
  });
});

describe('dropped files', () => {
  it('reads local paths from a uri list', () => {
    const list = '# from the file manager\r\nfile:///tmp/a%20b.sh\r\nfile://localhost/opt/%E5%B7%A5%E5%85%B7\nhttps://example.com/x\nfile://other/share/y\nnot a uri\n';
    expect(pathsFromUriList(list)).toEqual(['/tmp/a b.sh', '/opt/工具']);
    expect(pathsFromUriList('')).toEqual([]);
  });

  it.each([
    [[10, 20, ['/a', '/b']], { x: 10, y: 20, paths: ['/a', '/b'] }],
    [[{ x: 1, y: 2, paths: ['/a', 3, ''] }], { x: 1, y: 2, paths: ['/a'] }],
    [[['/a']], { x: null, y: null, paths: ['/a'] }],
    [['junk'], { x: null, y: null, paths: [] }],
  ])('reads the shell report %j', (payload, wanted) => {
    expect(fileDropOf(payload)).toEqual(wanted);
  });
});
