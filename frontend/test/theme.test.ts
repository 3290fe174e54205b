import { describe, expect, it } from 'vitest';
import { applyTheme, normalizeTheme } from '../src/theme';

describe('normalizeTheme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['modern', 'modern'],
    ['modern-dark', 'modern-dark'],
    ['', 'light'],
    ['Dark', 'light'],
    ['blue', 'light'],
    [null, 'light'],
    [undefined, 'light'],
    [42, 'light'],
  ])('%j counts as %j', (value, theme) => {
    expect(normalizeTheme(value)).toBe(theme);
  });

  it('sets the normalised theme as data-theme of the root', () => {
    const attrs = new Map<string, string>();
    const root = { setAttribute: (k: string, v: string) => attrs.set(k, v) } as unknown as HTMLElement;
    expect(applyTheme(root, 'modern-dark')).toBe('modern-dark');
    expect(attrs.get('data-theme')).toBe('modern-dark');
    applyTheme(root, 'sepia');
    expect(attrs.get('data-theme')).toBe('light');
  });
});
