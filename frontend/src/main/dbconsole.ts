// Rules of the database workspace: statements per engine, quoted names, quick chips, the
// statement history, the status line, column comments and the copied text of a grid.
import { engineOf } from './database';
import { readLocal, writeLocal, localStore } from './local';

/** The uniform answer of the database client. */
export interface DbResult {
  ok: boolean;
  message: string;
  columns: string[] | null;
  rows: string[][] | null;
  affected: number;
  durationMs: number;
  kind: string;
  editable?: boolean;
  table?: string;
  primaryKeys?: string[];
  /** The cells holding SQL NULL as [row, column]; their text is "NULL" like the text 'NULL'. */
  nulls?: [number, number][];
}

export interface ObjectNode {
  kind: string;
  name: string;
  schema?: string;
  comment?: string;
  children?: ObjectNode[];
}

export interface ObjectsResult {
  ok: boolean;
  message: string;
  nodes: ObjectNode[] | null;
}

export interface DbObject {
  kind: string;
  name: string;
  schema?: string;
}

/** What the previewed table allows: its key columns, its columns and their comments. */
export interface EditState {
  table: string;
  keys: string[];
  columns: string[];
  comments: Record<string, string>;
}

export function isSqlEngine(engine: string): boolean {
  const id = engineOf(engine).id;
  return id !== 'redis' && id !== 'mongodb';
}

export function fullName(o: DbObject): string {
  return o.schema ? `${o.schema}.${o.name}` : o.name;
}

/** The object name quoted the way the engine's statements write it. */
export function quoteName(engine: string, name: string): string {
  const id = engineOf(engine).id;
  if (id === 'postgres' || id === 'sqlite') {
    return name
      .split('.')
      .map((p) => `"${p.replaceAll('"', '""')}"`)
      .join('.');
  }
  if (id === 'sqlserver') {
    return name
      .split('.')
      .map((p) => `[${p.replaceAll(']', ']]')}]`)
      .join('.');
  }
  return '`' + name.replaceAll('.', '`.`') + '`';
}

export function previewStatement(engine: string, name: string): string {
  const id = engineOf(engine).id;
  if (id === 'redis') return 'GET ' + name;
  if (id === 'mongodb') return name;
  if (id === 'sqlserver') return `SELECT TOP 100 * FROM ${quoteName(id, name)};`;
  return `SELECT * FROM ${quoteName(id, name)} LIMIT 100;`;
}

const SQLITE_TABLES = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name;";

/** The statement a freshly opened workspace starts with. */
export function firstStatement(engine: string): string {
  switch (engineOf(engine).id) {
    case 'sqlite':
      return SQLITE_TABLES;
    case 'postgres':
      return 'SELECT version();';
    case 'redis':
      return 'PING';
    case 'mongodb':
      return 'show databases';
    case 'sqlserver':
      return 'SELECT @@VERSION;';
    default:
      return 'SHOW TABLES;';
  }
}

export function engineHint(engine: string): string {
  const id = engineOf(engine).id;
  if (id === 'redis') return '快捷命令可点 · 双击键预览 · Ctrl+Enter 执行';
  if (id === 'mongodb') return '快捷命令可点 · 双击集合预览 · Ctrl+Enter';
  return '快捷命令 · 多语句 ; 分隔 · 选中执行 · 双击改单元格 · Ctrl+Enter';
}

export interface Chip {
  label: string;
  text: string;
  /** Runs at once; otherwise the chip only fills the editor. */
  run: boolean;
  /** Describes the selected object instead of running a text. */
  describe?: boolean;
  history?: boolean;
}

const chip = (label: string, text: string, run = true): Chip => ({ label, text, run });

function engineChips(id: string): Chip[] {
  switch (id) {
    case 'redis':
      return [chip('PING', 'PING'), chip('INFO', 'INFO'), chip('KEYS *', 'KEYS *')];
    case 'mongodb':
      return [chip('库列表', 'show databases'), chip('集合列表', 'show collections')];
    case 'sqlite':
      return [
        chip('版本', 'SELECT sqlite_version();'),
        chip('表列表', SQLITE_TABLES),
      ];
    case 'postgres':
      return [
        chip('版本', 'SELECT version();'),
        chip('当前库', 'SELECT current_database();'),
        chip(
          '表列表',
          "SELECT table_schema, table_name FROM information_schema.tables WHERE table_schema NOT IN ('pg_catalog','information_schema') ORDER BY 1,2;",
        ),
      ];
    case 'sqlserver':
      return [
        chip('版本', 'SELECT @@VERSION;'),
        chip('当前库', 'SELECT DB_NAME();'),
        chip('表列表', 'SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY 1,2;'),
      ];
    default:
      return [chip('版本', 'SELECT VERSION();'), chip('库列表', 'SHOW DATABASES;'), chip('表列表', 'SHOW TABLES;')];
  }
}

const HISTORY_CHIPS = 8;
const HISTORY_LABEL = 28;

/** The quick chips for the engine and the selected object, then the recent statements. */
export function quickChips(engine: string, selected: DbObject | null, history: readonly string[]): Chip[] {
  const id = engineOf(engine).id;
  const out = engineChips(id);
  if (selected && id === 'redis') {
    const k = selected.name;
    out.push(chip('TYPE', 'TYPE ' + k), chip('GET', 'GET ' + k), chip('TTL', 'TTL ' + k), chip('DEL 模板', 'DEL ' + k, false));
  } else if (selected && id === 'mongodb') {
    out.push(chip('预览文档', selected.name));
  } else if (selected && (selected.kind === 'table' || selected.kind === 'view')) {
    const name = fullName(selected);
    const q = quoteName(id, name);
    out.push(chip('预览', previewStatement(id, name)), { label: '结构', text: '', run: true, describe: true });
    out.push(chip('计数', `SELECT COUNT(*) AS cnt FROM ${q};`));
    if (selected.kind === 'table') {
      const where = id === 'sqlserver' ? `SELECT TOP 100 * FROM ${q} WHERE 1=1;` : `SELECT * FROM ${q} WHERE 1=1 LIMIT 100;`;
      out.push(
        chip('条件查询', where, false),
        chip('INSERT 模板', `INSERT INTO ${q} () VALUES ();`, false),
        chip('UPDATE 模板', `UPDATE ${q} SET col=val WHERE ;`, false),
      );
    }
  }
  for (const text of history.slice(0, HISTORY_CHIPS)) {
    const label = text.length > HISTORY_LABEL ? text.slice(0, HISTORY_LABEL) + '…' : text;
    out.push({ label, text, run: false, history: true });
  }
  return out;
}

/** The history all profiles shared before each kept its own; a profile without one starts from it. */
export const HISTORY_KEY = 'tg.dbConsoleHistory';
const HISTORY_MAX = 20;

export const historyKey = (profileId: number) => `${HISTORY_KEY}.${profileId}`;

function parseHistory(text: string | null): string[] {
  try {
    const value: unknown = JSON.parse(text ?? '[]');
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string').slice(0, HISTORY_MAX) : [];
  } catch {
    return [];
  }
}

/** The profile's recent statements, newest first. */
export function loadHistory(profileId: number, storage = localStore()): string[] {
  return parseHistory(readLocal(historyKey(profileId), storage) ?? readLocal(HISTORY_KEY, storage));
}

/** The history with the statement in front: at most 20, newest first, no duplicates. */
export function withStatement(history: readonly string[], text: string): string[] {
  const t = text.trim();
  if (!t) return [...history];
  return [t, ...history.filter((h) => h !== t)].slice(0, HISTORY_MAX);
}

export function saveHistory(profileId: number, history: readonly string[], storage = localStore()): void {
  writeLocal(historyKey(profileId), JSON.stringify(history), storage);
}

/** The status line under the editor. */
export function statusLine(r: DbResult | null, edit: EditState | null, readOnly = false): string {
  if (!r) return '';
  let s = (r.ok ? '' : '错误: ') + (r.message ?? '');
  if (r.durationMs) s += ` · ${r.durationMs}ms`;
  if (edit?.keys.length) s += ` · 可编辑（双击单元格，主键: ${edit.keys.join(', ')}）`;
  else if (edit?.table && readOnly) s += ' · 只读连接';
  else if (edit?.table) s += ' · 只读（无主键，无法写回）';
  if (edit && Object.keys(edit.comments).length) s += ' · 表头悬停可看字段注释';
  return s;
}

const lower = (s: string) => s.trim().toLowerCase();

/** Column comments from a describe answer: field name (lower case) → comment. */
export function columnComments(r: DbResult): Record<string, string> {
  const cols = (r.columns ?? []).map(lower);
  if (!cols.length) return {};
  let nameCol = cols.findIndex((c) => ['字段', 'column_name', 'field', 'name'].includes(c));
  if (nameCol < 0) nameCol = 0;
  let commentCol = cols.findIndex((c) => ['注释', 'comment', 'column_comment'].includes(c) || c.includes('注释'));
  if (commentCol < 0) commentCol = cols.findIndex((c) => c.includes('comment'));
  if (commentCol < 0) return {};
  const out: Record<string, string> = {};
  for (const row of r.rows ?? []) {
    const name = lower(row[nameCol] ?? '');
    const comment = (row[commentCol] ?? '').trim();
    if (name && comment) out[name] = comment;
  }
  return out;
}

export function commentOf(edit: EditState | null, column: string): string {
  return edit?.comments[lower(column)] ?? '';
}

/** The row's values of the key columns, found by column name in any letter case; null when one is missing. */
export function keyValues(columns: readonly string[], row: readonly string[], keys: readonly string[]): string[] | null {
  const at = columns.map(lower);
  const out: string[] = [];
  for (const k of keys) {
    const i = at.indexOf(lower(k));
    if (i < 0 || i >= row.length) return null;
    out.push(row[i]);
  }
  return out;
}

export function isKeyColumn(edit: EditState | null, column: string): boolean {
  return !!edit?.keys.some((k) => lower(k) === lower(column));
}

/** The grid as tab-separated lines, header first; tabs and line breaks in cells become blanks. */
export function tsvText(columns: readonly string[], rows: readonly (readonly string[])[]): string {
  const clean = (v: string) => String(v ?? '').replace(/\r\n|[\t\r\n]/g, ' ');
  return [columns, ...rows].map((r) => r.map(clean).join('\t')).join('\n');
}

/** The values of a pending new row: trimmed, an empty cell as NULL. */
export function newRowValues(cells: readonly string[]): string[] {
  return cells.map((c) => (c.trim() === '' ? 'NULL' : c.trim()));
}
