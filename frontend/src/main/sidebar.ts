// Collapsed or open sidebar, remembered across restarts.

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
