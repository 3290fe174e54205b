// Shared pieces of the list pages: debounced search, group filter, row count, saving guard.
import { onBeforeUnmount, ref, watch, watchEffect, type Ref } from 'vue';
import { groupOf } from './groups';
import type { ModuleKind } from './modules';
import { state } from './state';

export const SEARCH_DELAY_MS = 150;

/** The text of a search field; the filter follows 150 ms after the last key stroke. */
export function useSearch(kind: ModuleKind): Ref<string> {
  const text = ref(state.search[kind] ?? '');
  let timer: ReturnType<typeof setTimeout> | undefined;
  watch(text, (value) => {
    clearTimeout(timer);
    timer = setTimeout(() => (state.search[kind] = value), SEARCH_DELAY_MS);
  });
  onBeforeUnmount(() => clearTimeout(timer));
  return text;
}

export function inGroupFilter(r: { groupName: string }): boolean {
  return state.groupFilter === '' || groupOf(r) === state.groupFilter;
}

/** Keeps the top bar's count in step with the rows that pass the filters. */
export function useRowCount(count: () => number): void {
  watchEffect(() => (state.rowCount = count()));
}

/** The group a new record's chooser starts with. */
export function defaultGroupFor(record?: { groupName?: string }): string {
  return record?.groupName?.trim() || state.groupFilter || '默认';
}

/** Runs one save at a time: a second click while the first runs is ignored. */
export function useSaving() {
  const saving = ref(false);
  async function guard(run: () => Promise<void>): Promise<void> {
    if (saving.value) return;
    saving.value = true;
    try {
      await run();
    } finally {
      saving.value = false;
    }
  }
  return { saving, guard };
}

export function trimmed<T extends Record<string, unknown>>(record: T, keep: readonly string[] = []): T {
  const out: Record<string, unknown> = { ...record };
  for (const [k, v] of Object.entries(out)) if (typeof v === 'string' && !keep.includes(k)) out[k] = v.trim();
  return out as T;
}

/** Whether the window is wide enough for the optional columns of the lists. */
export function useWide(query = '(min-width: 1181px)'): Ref<boolean> {
  const list = window.matchMedia(query);
  const wide = ref(list.matches);
  const update = () => (wide.value = list.matches);
  list.addEventListener('change', update);
  onBeforeUnmount(() => list.removeEventListener('change', update));
  return wide;
}

const FIRST_ROWS = 200;
const MORE_ROWS = 600;

/**
 * Draws long lists in steps: the first rows at once, the rest a chunk per frame, so opening a
 * page or typing a search with thousands of records stays quick. A new set of rows starts over.
 */
export function useProgressive(rows: () => readonly unknown[]): Ref<number> {
  const limit = ref(FIRST_ROWS);
  let frame = 0;
  const grow = () => {
    frame = 0;
    if (limit.value >= rows().length) return;
    limit.value += MORE_ROWS;
    frame = requestAnimationFrame(grow);
  };
  watch(
    rows,
    () => {
      cancelAnimationFrame(frame);
      limit.value = FIRST_ROWS;
      frame = requestAnimationFrame(grow);
    },
    { immediate: true },
  );
  onBeforeUnmount(() => cancelAnimationFrame(frame));
  return limit;
}

/** The sections cut to the first `limit` rows in drawing order. */
export function firstRows<T extends { rows: unknown[] }>(sections: T[], limit: number): T[] {
  const out: T[] = [];
  let left = limit;
  for (const s of sections) {
    if (left <= 0) break;
    out.push(s.rows.length <= left ? s : { ...s, rows: s.rows.slice(0, left) });
    left -= s.rows.length;
  }
  return out;
}
