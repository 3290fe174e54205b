// Rules of the frame: groups, settings checks, backup pass phrases.
import { describe, expect, it } from 'vitest';
import { passphraseError } from '../src/main/backup';
import { chooserGroups, fallbackGroups, groupChips, matches, sections } from '../src/main/groups';
import { firstRows } from '../src/main/listing';
import { loadCollapsed } from '../src/main/local';
import { settingsError } from '../src/main/settings';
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

describe('drawing long lists in steps', () => {
  it('cuts the sections to the first rows in drawing order', () => {
    const s = [
      { name: 'a', rows: [1, 2, 3] },
      { name: 'b', rows: [4, 5] },
      { name: 'c', rows: [6] },
    ];
    expect(firstRows(s, 4)).toEqual([
      { name: 'a', rows: [1, 2, 3] },
      { name: 'b', rows: [4] },
    ]);
    expect(firstRows(s, 10)).toEqual(s);
    expect(firstRows(s, 0)).toEqual([]);
  });
});
