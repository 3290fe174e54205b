import { describe, expect, it } from 'vitest';
import { filterAccepts, filterLabel, isHidden, splitPath, startPoint } from '../src/main/filePicker';

describe('file picker', () => {
  const html = { displayName: 'HTML 书签', pattern: '*.html;*.htm' };
  it.each([
    [html, 'bookmarks.HTML', true],
    [html, 'a.htm', true],
    [html, 'notes.txt', false],
    [html, 'html', false],
    [{ displayName: '所有文件', pattern: '*.*' }, 'config', true],
    [{ displayName: '所有文件', pattern: '*' }, 'config', true],
    [undefined, 'anything', true],
  ])('%j takes %s: %s', (filter, name, want) => {
    expect(filterAccepts(filter, name)).toBe(want);
  });

  it('labels filters, knows hidden names, starts at a suggested file', () => {
    expect(filterLabel(html)).toBe('HTML 书签（*.html;*.htm）');
    expect(isHidden('.ssh')).toBe(true);
    expect(isHidden('ssh')).toBe(false);
    expect(startPoint('/home/me/.ssh/config')).toEqual({ folder: '/home/me/.ssh', file: 'config' });
    expect(startPoint('/config')).toEqual({ folder: '/', file: 'config' });
    expect(startPoint('Pellmor-备份.pbak')).toBeNull();
    expect(startPoint('')).toBeNull();
  });

  it.each([
    ['/home/me/.ssh/config', '/home/me/.ssh', 'config'],
    ['/home/me/dir/', '/home/me', 'dir'],
    ['/etc', '/', 'etc'],
    ['/', '/', ''],
    ['relative', '', 'relative'],
  ])('splits %s', (path, folder, name) => {
    expect(splitPath(path)).toEqual({ folder, name });
  });
});
