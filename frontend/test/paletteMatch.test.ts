import { pinyin } from 'pinyin-pro';
import { describe, expect, it } from 'vitest';
import { PINYIN_OPTIONS, TIER, createSearch, formsOf, indexed, plainForms, rank, setRomanizer, tierOf, type Indexed } from '../src/main/paletteMatch';

// The records below are indexed as the file loads, so the pinyin is set first.
setRomanizer((text) => pinyin(text, PINYIN_OPTIONS));

describe('tierOf', () => {
  // [text, query, tier]
  const cases: [string, string, number][] = [
    ['数据库', 'shujuku', TIER.exact],
    ['数据库', 'sjk', TIER.exact],
    ['数据库', '数据库', TIER.exact],
    ['数据库', 'shu', TIER.prefix],
    ['数据库', 'sj', TIER.prefix],
    ['数据库', '数据', TIER.prefix],
    ['生产数据库', 'sjk', TIER.initials],
    ['生产数据库', 'juku', TIER.substring],
    ['生产数据库', '据库', TIER.substring],
    // Full pinyin only from the start of a syllable: "uj" is not a search of 数据.
    ['生产数据库', 'uj', TIER.none],
    ['生产数据库', 'sjd', TIER.none],
    // Mixed Chinese, Latin and digits.
    ['生产db01', 'scdb01', TIER.exact],
    ['生产db01', 'shengchandb', TIER.prefix],
    ['生产db01', 'db0', TIER.initials],
    ['订单-MySQL主库', 'mysql', TIER.initials],
    ['订单-MySQL主库', 'mysqlzhu', TIER.substring],
    // Case does not matter; addresses and numbers are plain text.
    ['Web-Prod', 'web-prod', TIER.exact],
    ['Web-Prod', 'WEB'.toLowerCase(), TIER.prefix],
    ['10.3.0.15', '10.3', TIER.prefix],
    ['192.168.10.3', '10.3', TIER.substring],
    ['web-01', 'eb', TIER.substring],
    ['web-01', 'wb', TIER.none],
    // Polyphones read in their word: 重庆 is chongqing, 银行 is yinhang.
    ['重庆银行', 'chongqing', TIER.prefix],
    ['重庆银行', 'yinhang', TIER.substring],
    ['重庆银行', 'cqyh', TIER.exact],
    // ü is typed as v.
    ['绿色', 'lvse', TIER.exact],
    ['', 'a', TIER.none],
  ];
  it.each(cases)('%s ← %s', (text, query, tier) => {
    expect(tierOf(formsOf(text), query)).toBe(tier);
  });

  it('searches long texts literally, without pinyin', () => {
    const body = plainForms('重启 Nginx 前先检查配置');
    expect(tierOf(body, 'nginx')).toBe(TIER.substring);
    expect(tierOf(body, 'cq')).toBe(TIER.none);
  });
});

describe('rank', () => {
  const entry = (key: string, ...texts: string[]): Indexed => indexed(key, texts.map(formsOf), texts[0].length);
  const keys = (list: Indexed[]) => list.map((e) => e.key);
  const entries = [
    entry('a', '备份数据库脚本'),
    entry('b', '数据库'),
    entry('c', '数据库巡检'),
    entry('d', 'sjk-tools'),
    entry('e', '日志清理', '在数据库服务器上运行'),
    entry('f', 'web-01', '10.3.0.15'),
    entry('g', 'web-02', '192.168.10.3'),
  ];

  it('orders exact, prefix, initials, substring; a hit in the name before one in another text', () => {
    expect(keys(rank(entries, 'sjk', [], 10))).toEqual(['b', 'c', 'd', 'a', 'e']);
    expect(keys(rank(entries, 'shujuku', [], 10))).toEqual(['b', 'c', 'a', 'e']);
  });

  it('finds hosts by address and needs every word to match', () => {
    expect(keys(rank(entries, '10.3', [], 10))).toEqual(['f', 'g']);
    expect(keys(rank(entries, 'web 10.3.0', [], 10))).toEqual(['f']);
    expect(keys(rank(entries, 'sjk nope', [], 10))).toEqual([]);
  });

  it('ranks a recent pick first within its tier, not above a better tier', () => {
    expect(keys(rank(entries, 'sjk', ['e', 'd'], 10))).toEqual(['b', 'd', 'c', 'e', 'a']);
    expect(keys(rank(entries, 'web', ['g'], 10))).toEqual(['g', 'f']);
  });

  it('lists the recent picks for an empty query, skipping records that are gone', () => {
    expect(keys(rank(entries, '  ', ['g', 'gone', 'b'], 10))).toEqual(['g', 'b']);
    expect(keys(rank(entries, 's', [], 2))).toHaveLength(2);
  });

  it('narrows the next key stroke to the records that matched, and starts over when a word changes', () => {
    const search = createSearch(entries);
    expect(keys(search('s', [], 10))).toContain('d');
    expect(keys(search('sjk', [], 10))).toEqual(['b', 'c', 'd', 'a', 'e']);
    expect(keys(search('sjk-', [], 10))).toEqual(['d']);
    expect(keys(search('web', [], 10))).toEqual(['f', 'g']);
    expect(keys(search('web 10', [], 10))).toEqual(['f', 'g']);
  });
});
