// Shared pieces of the list pages: debounced search, group filter, row count, saving guard.
import { onBeforeUnmount, ref, watch, watchEffect, type Ref } from 'vue';
import { groupOf } from './groups';
import type { ModuleKind } from './modules';
import { state } from './state';

export const SEARCH_DELAY_MS = 150;

/**
 * The text of a search field; the filter follows 150 ms after the last key stroke, and a search
 * cleared elsewhere (the list's "清除搜索") empties the field.
 */
export function useSearch(kind: ModuleKind): Ref<string> {
  const text = ref(state.search[kind] ?? '');
  let timer: ReturnType<typeof setTimeout> | undefined;
  watch(text, (value) => {
    clearTimeout(timer);
    timer = setTimeout(() => (state.search[kind] = value), SEARCH_DELAY_MS);
  });
  watch(
    () => state.search[kind] ?? '',
    (value) => {
      if (value === '' && text.value !== '') {
        clearTimeout(timer);
        text.value = '';
      }
    },
  );
  onBeforeUnmount(() => clearTimeout(timer));
  return text;
}

export function clearSearch(kind: ModuleKind): void {
  state.search[kind] = '';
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
