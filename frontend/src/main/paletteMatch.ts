// Matching of the search palette: each text is turned once into its searchable forms (lower case,
// full pinyin, pinyin initials), and a query is ranked against them: exact, prefix, initials,
// substring. Pure, so the index can be built ahead and each key stroke only compares strings.
// The pinyin comes from a romanizer set once the dictionary has loaded (see palette.ts).

export interface Forms {
  /** The text in lower case. */
  lower: string;
  /** Full pinyin without tones, one syllable per Chinese character, other characters as they are; "" when the text has no Chinese. */
  full: string;
  /** Where the syllables of `full` start (a query in full pinyin must start at one). */
  starts: ReadonlySet<number> | null;
  /** First letter of each syllable, other characters as they are; "" when the text has no Chinese. */
  initials: string;
}

export const TIER = { none: 0, substring: 1, initials: 2, prefix: 3, exact: 4 } as const;

const HAN = /[\u3400-\u9fff\uf900-\ufaff]/;
const FORMS_CACHE_MAX = 50_000;
const cache = new Map<string, Forms>();

/** The pinyin of a text: one lower-case syllable per Chinese character, other characters one by one. */
export type Romanizer = (text: string) => string[];

/** How `pinyin-pro` is asked for that: no tones, one element per character, ü written v. */
export const PINYIN_OPTIONS = { toneType: 'none', type: 'array', v: true } as const;
let romanize: Romanizer | null = null;

/** Sets where pinyin comes from; forms made before (without pinyin) are made again. */
export function setRomanizer(fn: Romanizer): void {
  romanize = fn;
  cache.clear();
}

/** The forms of a name or other short text; Chinese gets its pinyin once a romanizer is set (cached by text). */
export function formsOf(text: string): Forms {
  const hit = cache.get(text);
  if (hit) return hit;
  const lower = text.toLowerCase();
  let forms: Forms = { lower, full: '', starts: null, initials: '' };
  if (romanize && HAN.test(text)) {
    const syllables = romanize(text).map((s) => s.toLowerCase());
    const starts = new Set<number>();
    let at = 0;
    for (const s of syllables) {
      starts.add(at);
      at += s.length;
    }
    forms = { lower, full: syllables.join(''), starts, initials: syllables.map((s) => s[0] ?? '').join('') };
  }
  if (cache.size >= FORMS_CACHE_MAX) cache.clear();
  cache.set(text, forms);
  return forms;
}

/** The forms of a long text (a note's body, a command): searched literally, without pinyin. */
export function plainForms(text: string): Forms {
  return { lower: text.toLowerCase(), full: '', starts: null, initials: '' };
}

function inFullAtSyllable(f: Forms, q: string): boolean {
  for (let at = f.full.indexOf(q); at >= 0; at = f.full.indexOf(q, at + 1)) if (f.starts?.has(at)) return true;
  return false;
}

/** How well one query word (lower case) matches a text's forms. */
export function tierOf(f: Forms, q: string): number {
  if (f.lower === q || f.full === q || f.initials === q) return TIER.exact;
  if (f.lower.startsWith(q) || (f.full && f.full.startsWith(q)) || (f.initials && f.initials.startsWith(q))) return TIER.prefix;
  if (f.initials && f.initials.includes(q)) return TIER.initials;
  if (f.lower.includes(q) || (f.full && inFullAtSyllable(f, q))) return TIER.substring;
  return TIER.none;
}

/** A searchable record: its key (for the recent picks) and its texts' forms, the name first. */
export interface Indexed {
  key: string;
  fields: readonly Forms[];
  /** Every form of every text in one string: a record without the query word in it is passed over at once. */
  hay: string;
  /** The name's length breaks ties: the shorter name is the closer match. */
  nameLength: number;
}

export function indexed(key: string, fields: readonly Forms[], nameLength: number): Indexed {
  const hay = fields.map((f) => (f.full ? `${f.lower}\n${f.full}\n${f.initials}` : f.lower)).join('\n');
  return { key, fields, hay, nameLength };
}

/** The words of a query, in lower case. */
export function queryWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter(Boolean);
}

// A better tier always wins; within a tier a recent pick comes first, then a hit in the name.
const TIER_WEIGHT = 1000;
const RECENT_WEIGHT = 500;
const NAME_WEIGHT = 100;

/**
 * Score of a record for the query words, 0 when a word matches none of its texts. Every word
 * must match some text; the words' tiers add up.
 */
export function scoreOf(entry: Indexed, words: readonly string[], recentRank: number): number {
  let tiers = 0;
  let inName = true;
  for (const w of words) {
    if (!entry.hay.includes(w)) return 0;
    let best = TIER.none as number;
    let bestInName = false;
    for (let i = 0; i < entry.fields.length && best < TIER.exact; i++) {
      const t = tierOf(entry.fields[i], w);
      if (t > best) {
        best = t;
        bestInName = i === 0;
      }
    }
    if (best === TIER.none) return 0;
    tiers += best;
    inName &&= bestInName;
  }
  const recent = recentRank >= 0 ? RECENT_WEIGHT - Math.min(recentRank, RECENT_WEIGHT - NAME_WEIGHT - 1) : 0;
  return tiers * TIER_WEIGHT + recent + (inName ? NAME_WEIGHT : 0);
}

// Ties of the score go to the shorter name, then to the record listed first.
const NAME_CAP = 999;
const ORDER_CAP = 1_000_000;
const sortKey = (score: number, nameLength: number, order: number) =>
  score * 1e9 - Math.min(nameLength, NAME_CAP) * ORDER_CAP - Math.min(order, ORDER_CAP - 1);

export interface Search<T extends Indexed> {
  /**
   * The best `limit` records for the query, best first; for an empty query the recent picks in
   * their order. `recent` lists keys, the latest first.
   */
  (query: string, recent: readonly string[], limit: number): T[];
}

/**
 * A search over fixed records. A query that only lengthens the words of the one before (the next
 * key stroke) looks only among the records that matched before: a record that does not hold a
 * word cannot hold it lengthened.
 */
export function createSearch<T extends Indexed>(entries: readonly T[]): Search<T> {
  const all = entries.map((_, i) => i);
  let lastWords: string[] = [];
  let lastHits = all;
  return (query, recent, limit) => {
    const words = queryWords(query);
    if (words.length === 0) {
      lastWords = [];
      lastHits = all;
      const byKey = new Map(entries.map((e) => [e.key, e]));
      return recent.flatMap((key) => byKey.get(key) ?? []).slice(0, limit);
    }
    const narrows = lastWords.length > 0 && words.length === lastWords.length && words.every((w, i) => w.startsWith(lastWords[i]));
    const pool = narrows ? lastHits : all;
    const recentRank = new Map(recent.map((key, i) => [key, i]));
    const hits: number[] = [];
    // The best `limit` so far, kept sorted by key, best first.
    const top: { key: number; at: number }[] = [];
    for (const at of pool) {
      const e = entries[at];
      const score = scoreOf(e, words, recentRank.get(e.key) ?? -1);
      if (score === 0) continue;
      hits.push(at);
      const key = sortKey(score, e.nameLength, at);
      if (top.length === limit && key <= top[limit - 1].key) continue;
      let lo = 0;
      let hi = top.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (top[mid].key > key) lo = mid + 1;
        else hi = mid;
      }
      top.splice(lo, 0, { key, at });
      if (top.length > limit) top.pop();
    }
    lastWords = words;
    lastHits = hits;
    return top.map((t) => entries[t.at]);
  };
}

/** One search over the records (see createSearch). */
export function rank<T extends Indexed>(entries: readonly T[], query: string, recent: readonly string[], limit: number): T[] {
  return createSearch(entries)(query, recent, limit);
}
