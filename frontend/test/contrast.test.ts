// The themes' colour pairs meet WCAG AA (4.5:1 for text), read from the style sheet itself.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('../src/styles/themes.css', import.meta.url), 'utf8');

/** The custom properties of each theme block; light also stands for the defaults. */
function themes(): Record<string, Record<string, string>> {
  const out: Record<string, Record<string, string>> = {};
  for (const m of css.matchAll(/\[data-theme='([a-z-]+)'\]\s*\{([^}]*)\}/g)) {
    const vars: Record<string, string> = {};
    for (const v of m[2].matchAll(/--([a-z0-9-]+):\s*([^;]+);/g)) vars[v[1]] = v[2].trim();
    out[m[1]] = vars;
  }
  return out;
}

type Rgba = [number, number, number, number];

function parse(color: string): Rgba {
  const hex = /^#([0-9a-f]{6})$/i.exec(color);
  if (hex) return [0, 2, 4].map((i) => parseInt(hex[1].slice(i, i + 2), 16)).concat(1) as Rgba;
  const rgba = /^rgba?\(([^)]+)\)$/.exec(color);
  if (!rgba) throw new Error('unreadable colour ' + color);
  const [r, g, b, a = '1'] = rgba[1].split(',').map((s) => s.trim());
  return [Number(r), Number(g), Number(b), Number(a)];
}

/** A colour laid over an opaque one. */
function over(top: string, under: string): Rgba {
  const [r, g, b, a] = parse(top);
  const [R, G, B] = parse(under);
  return [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function ratio(a: Rgba, b: Rgba): number {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

describe('theme contrast', () => {
  const all = themes();
  it('has the four themes', () => {
    expect(Object.keys(all).sort()).toEqual(['dark', 'light', 'modern', 'modern-dark']);
  });

  it.each(Object.keys(all))('%s: primary buttons, links, error messages and table heads are readable', (name) => {
    const t = all[name];
    const panel = over(t.panel, t.bg);
    const panel2 = over(t['panel-2'], t.bg);
    expect(ratio(parse(t['accent-text']), parse(t['accent-fill']))).toBeGreaterThanOrEqual(4.5);
    expect(ratio(parse(t.accent), panel)).toBeGreaterThanOrEqual(4.5);
    expect(ratio(parse(t.accent), panel2)).toBeGreaterThanOrEqual(4.5);
    expect(ratio(parse('#ffffff'), parse(t['danger-fill']))).toBeGreaterThanOrEqual(4.5);
    expect(ratio(parse(t.danger), panel)).toBeGreaterThanOrEqual(4.5);
    expect(ratio(parse(t['text-2']), panel2)).toBeGreaterThanOrEqual(4.5);
    // Rows scroll under the sticky head: it must not let them show through.
    expect(parse(t['table-head'] ?? t['panel-2'])[3]).toBe(1);
  });
});
