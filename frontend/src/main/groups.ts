// Groups of a module: the chips of the group bar and the grouped drawing of a list.

export const DEFAULT_GROUP = '默认';

export interface Grouped {
  groupName: string;
}

export function groupOf(r: Grouped): string {
  return r.groupName?.trim() || DEFAULT_GROUP;
}

const collator = new Intl.Collator('zh-Hans-CN');

/** The groups when the list call fails: the default and every group the records name. */
export function fallbackGroups(records: readonly Grouped[]): string[] {
  const names = new Set(records.map(groupOf));
  names.delete(DEFAULT_GROUP);
  return [DEFAULT_GROUP, ...[...names].sort(collator.compare)];
}

/** The default group, then the listed groups, then groups named only by records (first seen). */
export function orderedGroups(listed: readonly string[], records: readonly Grouped[]): string[] {
  const out = [DEFAULT_GROUP];
  for (const g of listed) if (!out.includes(g)) out.push(g);
  for (const r of records) {
    const g = groupOf(r);
    if (!out.includes(g)) out.push(g);
  }
  return out;
}

/** The prompt's refusal of a new group name, or "" when it may be created. */
export function newGroupError(name: string, existing: readonly string[]): string {
  const wanted = name.trim();
  if (!wanted) return '请填写分组名称';
  return existing.includes(wanted) ? `分组「${wanted}」已存在` : '';
}

export interface Chip {
  name: string;
  count: number;
}

export function groupChips(listed: readonly string[], records: readonly Grouped[]): Chip[] {
  const counts = new Map<string, number>();
  for (const r of records) counts.set(groupOf(r), (counts.get(groupOf(r)) ?? 0) + 1);
  return orderedGroups(listed, records).map((name) => ({ name, count: counts.get(name) ?? 0 }));
}

export interface Section<T> {
  name: string;
  rows: T[];
}

/** Rows by group, in group order; groups without rows are left out. */
export function sections<T extends Grouped>(listed: readonly string[], rows: readonly T[]): Section<T>[] {
  const by = new Map<string, T[]>();
  for (const r of rows) {
    const g = groupOf(r);
    let list = by.get(g);
    if (!list) by.set(g, (list = []));
    list.push(r);
  }
  return orderedGroups(listed, rows)
    .filter((name) => by.has(name))
    .map((name) => ({ name, rows: by.get(name)! }));
}

/** The groups a chooser offers, with the record's group added when it is not listed. */
export function chooserGroups(listed: readonly string[], wanted: string): string[] {
  const out = orderedGroups(listed, []);
  if (wanted && !out.includes(wanted)) out.push(wanted);
  return out;
}

/** Case-insensitive match of a search text against some fields. */
export function matches(search: string, fields: readonly unknown[]): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return fields.some((f) => f !== undefined && f !== null && String(f).toLowerCase().includes(needle));
}
