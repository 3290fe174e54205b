// Window operations the pages ask of the desktop shell. A mode without a window answers them
// without effect; a failure never stops the page.
import { call, on } from './bridge';

async function quiet<T>(method: string, ...args: unknown[]): Promise<T | undefined> {
  try {
    return await call<T>(method, ...args);
  } catch {
    return undefined;
  }
}

export function setAlwaysOnTop(on: boolean): Promise<unknown> {
  return quiet('ShellSetAlwaysOnTop', on);
}

export function setBackgroundColour(r: number, g: number, b: number, a: number): Promise<unknown> {
  return quiet('ShellSetBackgroundColour', r, g, b, a);
}

export function quitShell(): Promise<unknown> {
  return quiet('ShellQuit');
}

export interface WindowBounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A pair [a, b] or an object with the named keys, as numbers; undefined where one is missing. */
function pairOf(v: unknown, a: string, b: string): [number | undefined, number | undefined] {
  const num = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) ? n : undefined);
  if (Array.isArray(v)) return [num(v[0]), num(v[1])];
  if (v && typeof v === 'object') return [num((v as Record<string, unknown>)[a]), num((v as Record<string, unknown>)[b])];
  return [undefined, undefined];
}

/** The window's size and position; null when the shell gives no size. */
export async function windowBounds(): Promise<WindowBounds | null> {
  const [w, h] = pairOf(await quiet('ShellWindowSize'), 'w', 'h');
  if (!w || !h) return null;
  const [x, y] = pairOf(await quiet('ShellWindowPosition'), 'x', 'y');
  return { x: Math.trunc(x ?? 0), y: Math.trunc(y ?? 0), w, h };
}

export interface FileDrop {
  x: number | null;
  y: number | null;
  paths: string[];
}

/** Reads a drop as the shell sends it: (x, y, paths), {x, y, paths} or a bare list of paths. */
export function fileDropOf(payload: unknown[]): FileDrop {
  const texts = (v: unknown) => (Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string' && p !== '') : []);
  const num = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) ? n : null);
  const [first] = payload;
  if (payload.length >= 3) return { x: num(payload[0]), y: num(payload[1]), paths: texts(payload[2]) };
  if (Array.isArray(first)) return { x: null, y: null, paths: texts(first) };
  if (first && typeof first === 'object') {
    const d = first as Record<string, unknown>;
    return { x: num(d.x), y: num(d.y), paths: texts(d.paths) };
  }
  return { x: null, y: null, paths: [] };
}

/** Calls handler with the files dropped on the window; returns the function that stops it. */
export function onFileDrop(handler: (drop: FileDrop) => void): () => void {
  return on('shell:file-drop', (...payload) => handler(fileDropOf(payload)));
}

/** Local paths of the file: addresses in a text/uri-list (comment lines and other schemes skipped). */
export function pathsFromUriList(text: string): string[] {
  const paths: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const uri = line.trim();
    if (!uri || uri.startsWith('#')) continue;
    try {
      const url = new URL(uri);
      if (url.protocol === 'file:' && (url.host === '' || url.host === 'localhost')) paths.push(decodeURIComponent(url.pathname));
    } catch {
      // Not an address.
    }
  }
  return paths;
}

/** Reloads the page when the back end asks (a page that stopped answering after a long hide). */
export function watchShellReload(reload: () => void = () => window.location.reload()): void {
  on('shell:reload', () => reload());
}
