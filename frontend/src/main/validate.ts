// Checks of typed fields, shown beside the field before a save; the back end checks the same.

/** Longest name (or title) a record takes, in characters. */
export const MAX_NAME_CHARS = 200;

export const NAME_TOO_LONG = `名称过长（最多 ${MAX_NAME_CHARS} 个字符）`;
export const PORT_INVALID = '端口须为 1–65535 的整数，留空则用默认端口';

/** The reason a name is refused, or ''. Counted in characters, not UTF-16 units. */
export function nameError(name: string): string {
  return [...name.trim()].length > MAX_NAME_CHARS ? NAME_TOO_LONG : '';
}

/** The port a field holds: 0 when empty (the default), null when it is not 1–65535. */
export function parsePort(field: string): number | null {
  const text = field.trim();
  if (!text) return 0;
  if (!/^\d{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}

export function portError(field: string): string {
  return parsePort(field) === null ? PORT_INVALID : '';
}
