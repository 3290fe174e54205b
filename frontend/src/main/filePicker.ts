// What the page's file picker shows: filters, hidden entries, the folder it starts in.

export interface PickerFilter {
  displayName: string;
  pattern: string;
}

/** Patterns such as "*.html;*.htm" as a test of a file name; "*" and "*.*" take every file. */
export function filterAccepts(filter: PickerFilter | undefined, name: string): boolean {
  if (!filter) return true;
  const patterns = filter.pattern
    .split(/[;,]/)
    .map((p) => p.trim())
    .filter(Boolean);
  if (patterns.length === 0 || patterns.includes('*') || patterns.includes('*.*')) return true;
  const lower = name.toLowerCase();
  return patterns.some((p) => p.startsWith('*.') && lower.endsWith(p.slice(1).toLowerCase()));
}

/** A filter's label as a file dialog shows it: "HTML 书签（*.html;*.htm）". */
export function filterLabel(filter: PickerFilter): string {
  return `${filter.displayName}（${filter.pattern}）`;
}

export function isHidden(name: string): boolean {
  return name.startsWith('.');
}

/** A suggested file given as a full path: the folder to start in and the file to mark. */
export function startPoint(defaultName: string): { folder: string; file: string } | null {
  if (!defaultName.startsWith('/')) return null;
  const cut = defaultName.lastIndexOf('/');
  return { folder: defaultName.slice(0, cut) || '/', file: defaultName.slice(cut + 1) };
}

/** The folder of a typed path and its last part. */
export function splitPath(path: string): { folder: string; name: string } {
  const trimmed = path.replace(/\/+$/, '') || '/';
  const cut = trimmed.lastIndexOf('/');
  if (cut < 0) return { folder: '', name: trimmed };
  return { folder: trimmed.slice(0, cut) || '/', name: trimmed.slice(cut + 1) };
}
