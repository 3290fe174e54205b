// The sidebar: collapsed or open, remembered across restarts, and its record counts.

export const SIDEBAR_KEY = 'tg.sidebarHidden';

type Store = Pick<Storage, 'getItem' | 'setItem'>;

export function loadSidebarHidden(storage: Store | undefined): boolean {
  try {
    return storage?.getItem(SIDEBAR_KEY) === '1';
  } catch {
    return false;
  }
}

export function saveSidebarHidden(storage: Store | undefined, hidden: boolean): void {
  try {
    storage?.setItem(SIDEBAR_KEY, hidden ? '1' : '0');
  } catch {
    // A full or blocked storage only loses the remembered state.
  }
}

/** Ctrl+B (Cmd+B on macOS keyboards) toggles the sidebar; not together with Alt. */
export function isSidebarShortcut(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'b';
}

/**
 * A module's number in the sidebar: its list's length once the list has arrived (so adds and
 * deletes show), until then the count the start-up answered, or the empty list's 0 without one.
 */
export function sidebarCount(list: readonly unknown[], arrived: boolean | undefined, startCount: number | undefined): number {
  return arrived || startCount === undefined ? list.length : startCount;
}
