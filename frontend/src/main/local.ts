// Values of the page kept in the web view's local storage across restarts.

type Store = Pick<Storage, 'getItem' | 'setItem'>;

export const COLLAPSED_KEY = 'tg.collapsed';
export const LIGHTBOX_ZOOM_KEY = 'pm.lightboxZoom';

export function localStore(): Store | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export function readLocal(key: string, storage = localStore()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string, storage = localStore()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A full or blocked storage only loses the remembered value.
  }
}

export type Collapsed = Record<string, Record<string, boolean>>;

export function loadCollapsed(storage = localStore()): Collapsed {
  try {
    const value: unknown = JSON.parse(readLocal(COLLAPSED_KEY, storage) ?? '{}');
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    const out: Collapsed = {};
    for (const [kind, groups] of Object.entries(value)) {
      if (!groups || typeof groups !== 'object') continue;
      out[kind] = {};
      for (const [name, folded] of Object.entries(groups)) out[kind][name] = folded === true;
    }
    return out;
  } catch {
    return {};
  }
}

export function saveCollapsed(collapsed: Collapsed, storage = localStore()): void {
  writeLocal(COLLAPSED_KEY, JSON.stringify(collapsed), storage);
}
