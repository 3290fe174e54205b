// Launcher records and the rules of the tile grid: search, shown items, cell sizes, order.
import PinyinMatch from 'pinyin-match';
import type { LauncherPrefs } from './prefs';

export interface LauncherGroup {
  id: number;
  name: string;
  sort: number;
}

export interface LauncherItem {
  id: number;
  groupId: number;
  title: string;
  path: string;
  args: string;
  workDir: string;
  iconCache: string;
  sort: number;
  updatedAt?: string;
}

/** The last element of a path, after the last "/" or "\". */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** Whether text contains the query, literally (case-insensitive) or as pinyin, initials or a mix. */
export function textMatches(text: string, query: string): boolean {
  if (!text || !query) return false;
  if (text.toLowerCase().includes(query.toLowerCase())) return true;
  return PinyinMatch.match(text, query) !== false;
}

export function itemMatches(item: LauncherItem, query: string): boolean {
  const q = query.trim();
  return [item.title, baseName(item.path), item.path].some((t) => textMatches(t, q));
}

/** Search hits over all groups; else the selected group's items, or all without one. */
export function shownItems(items: LauncherItem[], groupId: number, search: string): LauncherItem[] {
  if (search.trim()) return items.filter((it) => itemMatches(it, search));
  return groupId ? items.filter((it) => it.groupId === groupId) : items;
}

/** The first character of the title in upper case, "?" for an empty title. */
export function letterOf(title: string): string {
  const first = [...(title ?? '').trim()][0];
  return first ? first.toUpperCase() : '?';
}

export function cellWidth(prefs: LauncherPrefs): number {
  return prefs.layoutMode === 'tile' ? Math.max(72, prefs.iconSize + 40) : Math.max(140, prefs.iconSize + 100);
}

/** The grid's column template: a fixed count or as many as fit; row cells stretch, tiles do not. */
export function gridColumns(prefs: LauncherPrefs): string {
  const cell = cellWidth(prefs);
  if (prefs.layoutMode === 'tile') return `repeat(${prefs.columns || 'auto-fill'}, ${cell}px)`;
  return prefs.columns ? `repeat(${prefs.columns}, minmax(0, 1fr))` : `repeat(auto-fill, minmax(${cell}px, 1fr))`;
}

/** A compact text that changes whenever anything the grid draws changes. */
export function changeSignature(
  groups: LauncherGroup[],
  items: LauncherItem[],
  prefs: LauncherPrefs,
  groupId: number,
): string {
  const g = groups.map((x) => `${x.id}:${x.name}:${x.sort}`).join('|');
  const i = items.map((x) => `${x.id}:${x.title}:${x.path}:${x.sort}:${(x.iconCache ?? '').length}`).join('|');
  const p = [
    prefs.iconSize,
    prefs.columns,
    prefs.layoutMode,
    prefs.skin,
    prefs.opacity,
    prefs.topMost,
    prefs.edgeHide,
    prefs.roundCorner,
  ].join(',');
  return `${g}#${i}#${p}#${groupId}`;
}

/** The order after dropping dragged onto target: dragged leaves its place and takes the target's. */
export function moveOnto(ids: number[], dragged: number, target: number): number[] {
  const at = ids.indexOf(target);
  if (dragged === target || at < 0 || !ids.includes(dragged)) return ids;
  const rest = ids.filter((id) => id !== dragged);
  rest.splice(at, 0, dragged);
  return rest;
}
