// The order of the result grid's rows: a header click sorts the rows shown (ascending,
// descending, then the answer's own order again), numbers by value and NULL always last.

export type SortDir = 'asc' | 'desc';

export interface GridSort {
  col: number;
  dir: SortDir;
}

/** The sort after a click on the header of column `col`. */
export function nextSort(now: GridSort | null, col: number): GridSort | null {
  if (now?.col !== col) return { col, dir: 'asc' };
  return now.dir === 'asc' ? { col, dir: 'desc' } : null;
}

const NUMBER = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$/;
const INTEGER = /^\s*[+-]?\d+\s*$/;
const collator = new Intl.Collator('zh-Hans-CN', { numeric: true });

/** Two cell texts in ascending order: numbers by value and before texts, texts as a reader sorts them. */
export function compareCells(a: string, b: string): number {
  const an = NUMBER.test(a);
  const bn = NUMBER.test(b);
  // Whole numbers compare exactly: 64-bit keys lose their last digits as doubles.
  if (INTEGER.test(a) && INTEGER.test(b)) {
    const x = BigInt(a);
    const y = BigInt(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (an && bn) return Number(a) - Number(b);
  if (an !== bn) return an ? -1 : 1;
  return collator.compare(a, b);
}

/** The cells of an answer that hold SQL NULL, as keys of `nullKey`. */
export function nullCells(nulls: readonly [number, number][] | undefined, width: number): Set<number> {
  return new Set((nulls ?? []).map(([row, col]) => nullKey(row, col, width)));
}

export const nullKey = (row: number, col: number, width: number) => row * width + col;

/**
 * The row indexes in the order to show: the answer's own without a sort; ties keep it, and
 * NULL cells come last whichever the direction.
 */
export function sortedRows(
  rows: readonly (readonly string[])[],
  sort: GridSort | null,
  isNull: (row: number, col: number) => boolean,
): number[] {
  const order = rows.map((_, i) => i);
  if (!sort) return order;
  const { col } = sort;
  const sign = sort.dir === 'asc' ? 1 : -1;
  return order.sort((x, y) => {
    const xn = isNull(x, col);
    const yn = isNull(y, col);
    if (xn || yn) return xn === yn ? 0 : xn ? 1 : -1;
    return sign * compareCells(rows[x][col] ?? '', rows[y][col] ?? '');
  });
}
