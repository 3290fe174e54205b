// Matching of the search palette: each text is turned once into its searchable forms (lower case,
// full pinyin, pinyin initials), and a query is ranked against them: exact, prefix, initials,
// substring. Pure, so the index can be built ahead and each key stroke only compares strings.
import { pinyin } from 'pinyin-pro';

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

/** The forms of a name or other short text; Chinese gets its pinyin (cached by text). */
export function formsOf(text: string): Forms {
  const hit = cache.get(text);
  if (hit) return hit;
  const lower = text.toLowerCase();
  let forms: Forms = { lower, full: '', starts: null, initials: '' };
  if (HAN.test(text)) {
    const syllables = pinyin(text, { toneType: 'none', type: 'array', v: true }).map((s) => s.toLowerCase());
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
  /** The name's length breaks ties: the shorter name is the closer match. */
  nameLength: number;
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
    let best = TIER.none as number;
    let bestInName = false;
    for (let i = 0; i < entry.fields.length && best < TIER.exact; i++) {
      const t = tierOf(entry.fields[i], w);
      if (t > best || (t === best && t > 0 && i === 0)) {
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

/**
 * The best `limit` records for the query, best first; for an empty query the recent picks in
 * their order. `recent` lists keys, the latest first.
 */
export function rank<T extends Indexed>(entries: readonly T[], query: string, recent: readonly string[], limit: number): T[] {
  const words = queryWords(query);
  const recentRank = new Map(recent.map((key, i) => [key, i]));
  if (words.length === 0) {
    const byKey = new Map(entries.map((e) => [e.key, e]));
    return recent.flatMap((key) => byKey.get(key) ?? []).slice(0, limit);
  }
  const hits: { entry: T; score: number; order: number }[] = [];
  entries.forEach((entry, order) => {
    const score = scoreOf(entry, words, recentRank.get(entry.key) ?? -1);
    if (score > 0) hits.push({ entry, score, order });
  });
  hits.sort((a, b) => b.score - a.score || a.entry.nameLength - b.entry.nameLength || a.order - b.order);
  return hits.slice(0, limit).map((h) => h.entry);
}
