// Long grouped lists draw only the rows in view plus a margin; spacers keep the scroll height true.
import { onBeforeUnmount, onMounted, onUpdated, ref, type Ref } from 'vue';

const MARGIN_ROWS = 30;

type Section = { name: string; rows: readonly unknown[] };

export interface Shown<S extends Section> {
  section: S;
  header: boolean;
  rows: S['rows'][number][];
}

export interface Window<S extends Section> {
  before: number;
  after: number;
  shown: Shown<S>[];
}

/**
 * The part of the sections (a header, then its rows unless folded) that meets the pixel range
 * `top`..`top + height` widened by `margin` rows each way, with the heights of what lies outside.
 */
export function windowSections<S extends Section>(
  sections: readonly S[],
  folded: (name: string) => boolean,
  view: { top: number; height: number },
  size: { row: number; header: number },
  margin = MARGIN_ROWS,
): Window<S> {
  const lo = Math.max(0, view.top - margin * size.row);
  const hi = view.top + view.height + margin * size.row;
  const shown: Shown<S>[] = [];
  let y = 0;
  let before = -1;
  let end = 0;
  for (const s of sections) {
    const headerY = y;
    const header = headerY < hi && headerY + size.header > lo;
    y += size.header;
    let first = 0;
    let last = 0;
    if (!folded(s.name)) {
      const n = s.rows.length;
      first = Math.min(n, Math.max(0, Math.floor((lo - y) / size.row)));
      last = Math.min(n, Math.max(0, Math.ceil((hi - y) / size.row)));
    }
    if (header || first < last) {
      if (before < 0) before = header ? headerY : y + first * size.row;
      end = first < last ? y + last * size.row : headerY + size.header;
      shown.push({ section: s, header, rows: first < last ? s.rows.slice(first, last) : [] });
    }
    if (!folded(s.name)) y += s.rows.length * size.row;
  }
  return before < 0 ? { before: y, after: 0, shown } : { before, after: y - end, shown };
}

/** The top of record `id`'s row below the first header, or null when no unfolded section holds it. */
export function rowTop<S extends Section>(
  sections: readonly S[],
  folded: (name: string) => boolean,
  size: { row: number; header: number },
  id: number,
): number | null {
  let y = 0;
  for (const s of sections) {
    y += size.header;
    if (folded(s.name)) continue;
    const i = s.rows.findIndex((r) => (r as { id?: unknown }).id === id);
    if (i >= 0) return y + i * size.row;
    y += s.rows.length * size.row;
  }
  return null;
}

/** Follows the scroll position and height of a list card and the drawn heights of its rows. */
export function useListView(card: Ref<HTMLElement | null>) {
  const view = ref({ top: 0, height: 800 });
  const size = ref({ row: 37, header: 37 });
  let frame = 0;
  const read = () => {
    frame = 0;
    const el = card.value;
    if (el) view.value = { top: el.scrollTop, height: el.clientHeight || view.value.height };
  };
  const onScroll = () => {
    if (!frame) frame = requestAnimationFrame(read);
  };
  const measure = () => {
    const el = card.value;
    const row = el?.querySelector<HTMLElement>('tr.row')?.offsetHeight || size.value.row;
    const header = el?.querySelector('td.td-group')?.closest('tr')?.offsetHeight || size.value.header;
    if (row !== size.value.row || header !== size.value.header) size.value = { row, header };
  };
  const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
  onMounted(() => {
    if (card.value) resize?.observe(card.value);
    read();
    measure();
  });
  onUpdated(measure);
  /** Scrolls the card and draws the rows there at once, not a frame later. */
  const scrollTo = (top: number) => {
    const el = card.value;
    if (!el) return;
    el.scrollTop = top;
    read();
  };
  onBeforeUnmount(() => {
    resize?.disconnect();
    cancelAnimationFrame(frame);
  });
  return { view, size, onScroll, scrollTo };
}
