// Launcher look and feel shared by the launcher window and the main window's launcher page:
// skins, defaults, normalisation and applying a skin to the document.

export interface LauncherPrefs {
  iconSize: number;
  columns: number;
  layoutMode: 'row' | 'tile';
  skin: SkinId;
  opacity: number;
  topMost: boolean;
  edgeHide: boolean;
  roundCorner: boolean;
}

export const SKINS = [
  { id: 'blue', name: '海蓝', accent: '#2f6cb5', accentOn: '#3d7fd0' },
  { id: 'teal', name: '青绿', accent: '#0f766e', accentOn: '#14b8a6' },
  { id: 'purple', name: '紫罗兰', accent: '#6d28d9', accentOn: '#8b5cf6' },
  { id: 'orange', name: '琥珀', accent: '#c2410c', accentOn: '#ea580c' },
  { id: 'gray', name: '石墨', accent: '#475569', accentOn: '#64748b' },
  { id: 'dark', name: '墨黑', accent: '#1e293b', accentOn: '#334155' },
] as const;

export type SkinId = (typeof SKINS)[number]['id'];
export type Skin = (typeof SKINS)[number];

export function defaultPrefs(): LauncherPrefs {
  return {
    iconSize: 32,
    columns: 0,
    layoutMode: 'row',
    skin: 'blue',
    opacity: 100,
    topMost: false,
    edgeHide: true,
    roundCorner: true,
  };
}

function clamp(n: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, n));
}

/** The number in v (a number or numeric text), or fallback; 0 counts as missing when zeroMissing. */
function numberOr(v: unknown, fallback: number, zeroMissing: boolean): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (!Number.isFinite(n) || (zeroMissing && n === 0)) return fallback;
  return Math.round(n);
}

export function skinOf(id: unknown): Skin {
  return SKINS.find((s) => s.id === id) ?? SKINS[0];
}

/** The defaults overlaid with what was received, every key brought into its range. */
export function normalizePrefs(received?: unknown): LauncherPrefs {
  const raw = { ...defaultPrefs(), ...(received && typeof received === 'object' ? received : {}) } as Record<string, unknown>;
  return {
    iconSize: clamp(numberOr(raw.iconSize, 32, true), 32, 96),
    columns: clamp(numberOr(raw.columns, 0, false), 0, 12),
    layoutMode: raw.layoutMode === 'tile' ? 'tile' : 'row',
    skin: skinOf(raw.skin).id,
    opacity: clamp(numberOr(raw.opacity, 100, true), 55, 100),
    topMost: Boolean(raw.topMost),
    edgeHide: raw.edgeHide !== false,
    roundCorner: raw.roundCorner !== false,
  };
}

/** Red, green and blue of a "#rrggbb" colour; the blue skin's accent when it cannot be read. */
export function rgbOf(hex: string): [number, number, number] {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  if (!m) return [47, 108, 181];
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
}

export type SetBackground = (r: number, g: number, b: number, a: number) => unknown;

/**
 * Sets the skin's colours on the root, the body and the page's main element. On the launcher
 * page the document stays transparent and the panel takes the round corners; setBackground
 * gets the window colour that goes with them.
 */
export function applySkin(received: unknown, main: HTMLElement | null, setBackground?: SetBackground): LauncherPrefs {
  const prefs = normalizePrefs(received);
  const skin = skinOf(prefs.skin);
  const root = document.documentElement;
  for (const el of [root, document.body, main]) {
    if (!el) continue;
    el.style.setProperty('--ln-accent', skin.accent);
    el.style.setProperty('--ln-accent-on', skin.accentOn);
    el.style.setProperty('--ln-opacity', String(prefs.opacity / 100));
    el.dataset.lnSkin = skin.id;
  }
  if (root.classList.contains('launcher-html')) {
    root.style.background = 'transparent';
    document.body.style.background = 'transparent';
    main?.classList.toggle('is-round', prefs.roundCorner);
  }
  if (setBackground) {
    const [r, g, b] = rgbOf(skin.accent);
    try {
      const done = prefs.roundCorner ? setBackground(0, 0, 0, 0) : setBackground(r, g, b, 255);
      if (done instanceof Promise) done.catch(() => undefined);
    } catch {
      // The window keeps its colour; the page still draws the skin.
    }
  }
  return prefs;
}
