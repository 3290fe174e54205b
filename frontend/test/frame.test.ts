// Rules of the frame: groups, settings checks, backup pass phrases.
import { describe, expect, it } from 'vitest';
import { passphraseError } from '../src/main/backup';
import { chooserGroups, fallbackGroups, groupChips, matches, sections } from '../src/main/groups';
import { loadCollapsed } from '../src/main/local';
import { settingsError } from '../src/main/settings';
import { rowTop, windowSections } from '../src/main/windowed';
import { memoryStorage } from './fakes';

const rec = (groupName: string, name = '') => ({ groupName, name });

describe('groups', () => {
  it('orders chips: default, listed groups, then groups named only by records', () => {
    const records = [rec('b'), rec(''), rec('zz'), rec('a'), rec('zz'), rec('y')];
    expect(groupChips(['a', 'b'], records)).toEqual([
      { name: '默认', count: 1 },
      { name: 'a', count: 1 },
      { name: 'b', count: 1 },
      { name: 'zz', count: 2 },
      { name: 'y', count: 1 },
    ]);
  });

  it('draws only groups with rows, in group order', () => {
    const rows = [rec('x', '1'), rec('默认', '2'), rec('x', '3')];
    expect(sections(['空组', 'x'], rows).map((s) => [s.name, s.rows.map((r) => r.name)])).toEqual([
      ['默认', ['2']],
      ['x', ['1', '3']],
    ]);
  });

  it('falls back to the record groups in Chinese collation order', () => {
    expect(fallbackGroups([rec('运维'), rec('测试'), rec(''), rec('安全')])).toEqual(['默认', '安全', '测试', '运维']);
  });

  it('adds a record group missing from the chooser list', () => {
    expect(chooserGroups(['默认', 'a'], 'gone')).toEqual(['默认', 'a', 'gone']);
  });

  it('searches case-insensitively over numbers and texts', () => {
    expect(matches('WEB', ['web-01', 22])).toBe(true);
    expect(matches('22', ['x', 22])).toBe(true);
    expect(matches('db', ['web', null])).toBe(false);
    expect(matches('  ', ['anything'])).toBe(true);
  });

  it('reads a damaged tg.collapsed as nothing folded', () => {
    expect(loadCollapsed(memoryStorage({ 'tg.collapsed': '{oops' }))).toEqual({});
    expect(loadCollapsed(memoryStorage({ 'tg.collapsed': '{"notes":{"a":true,"b":"yes"}}' }))).toEqual({
      notes: { a: true, b: false },
    });
  });
});

describe('settings checks', () => {
  const base = { newPassword: '', confirmPassword: '', clear: false, lockMinimizeTray: false, lockIdleMinutes: 0 };
  it.each([
    [{ newPassword: 'abc', confirmPassword: 'abc' }, false, '程序密码至少 4 位'],
    [{ newPassword: 'abcd', confirmPassword: 'abce' }, false, '两次程序密码不一致'],
    [{ newPassword: '', confirmPassword: 'abcd' }, false, '两次程序密码不一致'],
    [{ newPassword: 'abcd', confirmPassword: 'abcd', clear: true }, true, '请勿同时设置与清除程序密码'],
    [{ lockIdleMinutes: 5 }, false, '使用锁界面功能前，请先设置程序密码'],
    [{ lockMinimizeTray: true, clear: true }, true, '使用锁界面功能前，请先设置程序密码'],
    [{ lockIdleMinutes: 5 }, true, ''],
    [{ newPassword: '密码四位', confirmPassword: '密码四位', lockIdleMinutes: 1 }, false, ''],
    [{ clear: true }, true, ''],
  ])('%j with password set %s gives %j', (form, has, want) => {
    expect(settingsError({ ...base, ...form }, has)).toBe(want);
  });
});

describe('backup pass phrase', () => {
  it.each([
    ['abc', 'abc', '口令至少 4 位'],
    ['  abc  ', null, '口令至少 4 位'],
    ['abcd', 'abcx', '两次口令不一致'],
    [' abcd', 'abcd ', ''],
    ['abcd', null, ''],
  ])('%j / %j', (phrase, confirmation, want) => {
    expect(passphraseError(phrase, confirmation)).toBe(want);
  });
});

describe('drawing only the rows in view', () => {
  // Headers 20 px, rows 10 px: a header 0-20, rows 20-70; b (folded) header 70-90; c header 90-110, rows 110-210.
  const s = [
    { name: 'a', rows: [1, 2, 3, 4, 5] },
    { name: 'b', rows: [6, 7, 8] },
    { name: 'c', rows: Array.from({ length: 10 }, (_, i) => 9 + i) },
  ];
  const folded = (name: string) => name === 'b';
  const size = { row: 10, header: 20 };
  const cut = (top: number, height: number, margin = 0) => {
    const w = windowSections(s, folded, { top, height }, size, margin);
    return { ...w, shown: w.shown.map((x) => [x.section.name, x.header, x.rows]) };
  };

  it.each([
    ['top of the list', 0, 30, 0, { before: 0, after: 180, shown: [['a', true, [1]]] }],
    ['across a folded group into the next', 75, 40, 0, { before: 70, after: 90, shown: [['b', true, []], ['c', true, [9]]] }],
    ['inside a group, header scrolled away', 135, 20, 0, { before: 130, after: 50, shown: [['c', false, [11, 12, 13]]] }],
    ['margin rows on both sides', 135, 20, 1, { before: 120, after: 40, shown: [['c', false, [10, 11, 12, 13, 14]]] }],
    ['scrolled past the end', 1000, 50, 0, { before: 210, after: 0, shown: [] }],
  ])('%s', (_, top, height, margin, want) => {
    expect(cut(top, height, margin)).toEqual(want);
  });

  it('keeps the full height whatever is in view', () => {
    for (let top = 0; top < 220; top += 7) {
      const w = windowSections(s, folded, { top, height: 33 }, size, 2);
      const drawn = w.shown.reduce((h, x) => h + (x.header ? size.header : 0) + x.rows.length * size.row, 0);
      expect(w.before + drawn + w.after).toBe(210);
    }
  });

  it("finds the top of a record's row past a folded group, and none inside one", () => {
    const records = s.map((x) => ({ ...x, rows: x.rows.map((id) => ({ id })) }));
    expect([1, 11, 7, 99].map((id) => rowTop(records, folded, size, id))).toEqual([20, 130, null, null]);
  });

  it('draws nothing for no sections', () => {
    expect(windowSections([], folded, { top: 0, height: 500 }, size)).toEqual({ before: 0, after: 0, shown: [] });
  });
});
