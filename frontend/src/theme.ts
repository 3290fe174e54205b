// The four looks of the pages, chosen by the data-theme attribute of the root element.

export const THEMES = ['light', 'dark', 'modern', 'modern-dark'] as const;
export type Theme = (typeof THEMES)[number];

export function normalizeTheme(value: unknown): Theme {
  return (THEMES as readonly unknown[]).includes(value) ? (value as Theme) : 'light';
}

export function applyTheme(root: HTMLElement, value: unknown): Theme {
  const theme = normalizeTheme(value);
  root.setAttribute('data-theme', theme);
  return theme;
}

/** Drops a zoom left on the root by an earlier page state, so the layout starts at 100 %. */
export function resetZoom(root: HTMLElement): void {
  root.style.removeProperty('zoom');
}
