// Rules of the notes page: colours, summaries, the colour of a group.
import { groupOf } from './groups';
import type { Note } from './records';
import { plainText } from './sanitize';

export const NOTE_COLORS = [
  { id: 'gray', label: '灰' },
  { id: 'blue', label: '蓝' },
  { id: 'green', label: '绿' },
  { id: 'yellow', label: '黄' },
  { id: 'orange', label: '橙' },
  { id: 'red', label: '红' },
  { id: 'purple', label: '紫' },
  { id: 'teal', label: '青' },
] as const;

export function noteColor(value: unknown): string {
  return NOTE_COLORS.some((c) => c.id === value) ? (value as string) : 'gray';
}

const SUMMARY_CACHE_MAX = 2000;
const summaries = new Map<number, { len: number; at: string; text: string }>();

/** The note's text without markup, cached by content length and update time. */
export function summaryOf(n: Note): string {
  const hit = summaries.get(n.id);
  const len = n.content?.length ?? 0;
  if (hit && hit.len === len && hit.at === n.updatedAt) return hit.text;
  if (summaries.size > SUMMARY_CACHE_MAX) summaries.clear();
  const text = plainText(n.content ?? '');
  summaries.set(n.id, { len, at: n.updatedAt, text });
  return text;
}

/** The colour most notes of the rows hold (the first seen wins a tie); gray without notes. */
export function mostUsedColor(rows: readonly Pick<Note, 'color'>[]): string {
  const counts = new Map<string, number>();
  let best = 'gray';
  let bestCount = 0;
  for (const r of rows) {
    const c = noteColor(r.color);
    const n = (counts.get(c) ?? 0) + 1;
    counts.set(c, n);
    if (n > bestCount) {
      best = c;
      bestCount = n;
    }
  }
  return best;
}

/** A new note's colour: the colour filter, else the colour most used in its group. */
export function newNoteColor(filter: string, group: string, notes: readonly Note[]): string {
  if (filter) return noteColor(filter);
  return mostUsedColor(notes.filter((n) => groupOf(n) === group));
}
