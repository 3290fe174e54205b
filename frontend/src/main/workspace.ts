// The database workspace of one profile: connection, object tree, statements, the result grid
// and its edits. Every database job is a back-end call; this module keeps what the page shows.
import { reactive, shallowRef } from 'vue';
import { call } from '../bridge';
import { errorText, showError, showToast } from '../toast';
import { copyText } from './clipboard';
import { engineOf } from './database';
import {
  columnComments,
  fullName,
  isSqlEngine,
  keyValues,
  loadHistory,
  newRowValues,
  previewStatement,
  saveHistory,
  tsvText,
  withStatement,
  firstStatement,
  type DbObject,
  type DbResult,
  type EditState,
  type ObjectNode,
  type ObjectsResult,
} from './dbconsole';
import { askConfirm, openDialog } from './dialog';
import type { DatabaseProfile } from './records';
import { selectView, state } from './state';

export const PREVIEW_LIMITS = [50, 100, 200, 500] as const;

export const ws = reactive({
  profile: null as DatabaseProfile | null,
  treeHint: '连接后显示表与视图',
  selected: null as DbObject | null,
  sql: '',
  history: [] as string[],
  limit: 100,
  selectedRow: -1,
  pendingRow: false,
  running: false,
  /** The running query has taken long enough to offer "取消". */
  slow: false,
});

/** A query slower than this offers "取消". */
export const CANCEL_OFFER_MS = 300;
let runSeq = 0;
let runningId = '';

/** Answers and the tree are replaced whole, never changed in place, so they stay shallow. */
export const tree = shallowRef<ObjectNode[]>([]);
export const result = shallowRef<DbResult | null>(null);
export const editState = shallowRef<EditState | null>(null);
/**
 * Where the shown rows came from, so an export can read all of them again from the database: a
 * table or view of the tree, or the statement run. Null when they cannot be read again (a
 * structure, Redis, MongoDB): then the shown rows are what is exported.
 */
export const exportSource = shallowRef<{ table: string; sql: string } | null>(null);
/** The export dialog's choices; the NULL choice is kept for the next export. */
export const exportChoice = reactive({ all: true, nullAsText: false });

const engine = () => engineOf(ws.profile?.engine).id;
const profileId = () => ws.profile?.id ?? 0;

function failure(message: string, kind = ''): DbResult {
  return { ok: false, message, columns: null, rows: null, affected: 0, durationMs: 0, kind };
}

/** A rejected call: its text in the status line and the error toast. */
function rejected(err: unknown): void {
  const text = errorText(err);
  result.value = failure(text);
  showError(text);
}

/** Calls a method for the open profile; null when it was rejected or the profile changed meanwhile. */
async function dbCall<T>(method: string, ...args: unknown[]): Promise<T | null> {
  const id = profileId();
  try {
    const answer = await call<T>(method, id, ...args);
    return profileId() === id ? answer : null;
  } catch (err) {
    if (profileId() === id) rejected(err);
    return null;
  }
}

function clearEdit(): void {
  editState.value = null;
  ws.selectedRow = -1;
  ws.pendingRow = false;
}

function show(r: DbResult, source: { table: string; sql: string } | null = null): void {
  result.value = r;
  exportSource.value = r.ok && r.columns?.length && isSqlEngine(engine()) ? source : null;
  ws.selectedRow = -1;
}

function setTitle(p: DatabaseProfile | null): void {
  state.dbWorkspaceTitle = p?.name ? '库 · ' + p.name : '数据库工作台';
}

export async function openWorkspace(p: DatabaseProfile): Promise<void> {
  selectView('database');
  const same = state.dbWorkspaceOpen && ws.profile?.id === p.id;
  const changed = ws.profile?.id !== p.id;
  ws.profile = p;
  setTitle(p);
  state.dbWorkspaceOpen = true;
  if (same) return;
  if (changed) {
    ws.history = loadHistory(p.id);
    ws.selected = null;
    clearEdit();
    result.value = null;
    tree.value = [];
    ws.treeHint = '连接中…';
  }
  if (changed || !ws.sql.trim()) ws.sql = firstStatement(p.engine);
  const r = await connectAndLoadTree('连接失败');
  if (r && !r.ok) ws.treeHint = r.message || '连接失败';
}

export function closeWorkspace(): void {
  state.dbWorkspaceOpen = false;
}

export async function loadTree(): Promise<void> {
  const r = await dbCall<ObjectsResult>('ListDatabaseObjects');
  if (!r) return;
  if (!r.ok) {
    tree.value = [];
    ws.treeHint = r.message || '加载对象失败';
    return;
  }
  tree.value = r.nodes ?? [];
  ws.treeHint = r.message || (tree.value.length ? '双击预览 · 结构 / 导入 CSV' : '暂无对象');
}

export function selectObject(node: ObjectNode): void {
  ws.selected = { kind: node.kind, name: node.name, schema: node.schema };
}

/** The first column comments of a describe answer; none when it fails. */
async function readComments(name: string, kind: string): Promise<Record<string, string>> {
  try {
    const r = await call<DbResult>('DescribeDatabaseObject', profileId(), kind, name);
    return r?.ok ? columnComments(r) : {};
  } catch {
    return {};
  }
}

export async function previewSelected(): Promise<void> {
  const o = ws.selected;
  if (!o) return;
  const name = fullName(o);
  ws.sql = previewStatement(engine(), name);
  const r = await dbCall<DbResult>('BrowseDatabaseObject', o.kind, name, ws.limit);
  clearEdit();
  if (!r) return;
  if (r.ok && isSqlEngine(engine()) && (o.kind === 'table' || o.kind === 'view')) {
    let keys: string[] = [];
    if (o.kind === 'table') {
      try {
        const k = await call<string[]>('GetDatabasePrimaryKeys', profileId(), name);
        keys = Array.isArray(k) ? k : [];
      } catch {
        keys = [];
      }
    }
    const comments = await readComments(name, o.kind);
    if (ws.selected !== o) return;
    editState.value = { table: name, keys: ws.profile?.readOnly ? [] : keys, columns: r.columns ?? [], comments };
  }
  show(r, o.kind === 'table' || o.kind === 'view' ? { table: name, sql: '' } : null);
  if (!r.ok) showError(r.message || '预览失败');
}

// The edit state is cleared together with the answer, so the old grid is not drawn once more
// while the statement runs.
export async function runText(text: string): Promise<void> {
  ws.history = withStatement(ws.history, text);
  saveHistory(profileId(), ws.history);
  ws.running = true;
  const runId = `${Date.now().toString(36)}-${++runSeq}`;
  runningId = runId;
  const offer = setTimeout(() => {
    if (runningId === runId) ws.slow = true;
  }, CANCEL_OFFER_MS);
  try {
    const r = await dbCall<DbResult>('QueryDatabase', text, runId);
    clearEdit();
    if (!r) return;
    show(r, { table: '', sql: text });
    if (r.ok) return;
    if (r.message === '已取消') showToast('已取消');
    else showError(r.message || '执行失败');
  } finally {
    clearTimeout(offer);
    runningId = '';
    ws.running = false;
    ws.slow = false;
  }
}

/** Stops the running query on its server; its own call then answers "已取消". */
export async function cancelQuery(): Promise<void> {
  if (!runningId) return;
  try {
    await call('CancelDatabaseQuery', runningId);
  } catch (err) {
    showError(errorText(err));
  }
}

export async function describeSelected(): Promise<void> {
  const o = ws.selected;
  if (!o) {
    showError('请先选择对象');
    return;
  }
  const r = await dbCall<DbResult>('DescribeDatabaseObject', o.kind, fullName(o));
  if (!r) return;
  clearEdit();
  show(r);
  if (!r.ok) showError(r.message || '结构读取失败');
}

/** Connects, shows the answer and, once connected, loads the object tree; null when the call failed. */
async function connectAndLoadTree(failText: string): Promise<DbResult | null> {
  const r = await dbCall<DbResult>('ConnectDatabase');
  if (!r) return null;
  show(r);
  if (r.ok) {
    showToast(r.message || '已连接');
    await loadTree();
  } else {
    showError(r.message || failText);
  }
  return r;
}

export async function testConnection(): Promise<void> {
  await connectAndLoadTree('失败');
}

/** Writes one cell back by the row's key; true when the new text stays. */
export async function saveCell(row: number, col: number, text: string): Promise<boolean> {
  const r = result.value;
  const edit = editState.value;
  if (!r?.columns || !r.rows || !edit?.keys.length) return false;
  const cells = r.rows[row];
  if (!cells || cells[col] === text) return cells?.[col] === text;
  const keys = keyValues(r.columns, cells, edit.keys);
  if (!keys) {
    showError('无法定位主键');
    return false;
  }
  const answer = await dbCall<DbResult>('UpdateDatabaseCell', edit.table, edit.keys, keys, r.columns[col], text);
  if (!answer) return false;
  if (!answer.ok) {
    showError(answer.message || '保存失败');
    return false;
  }
  // The grid already shows the text; the answer's rows take it so a later redraw keeps it.
  cells[col] = text;
  showToast(answer.message || '已保存');
  return true;
}

export function startNewRow(): void {
  if (!isSqlEngine(engine())) {
    showError('当前引擎不支持网格新建行');
    return;
  }
  if (!editState.value?.table) {
    showError('请先双击预览一张表');
    return;
  }
  ws.pendingRow = true;
  showToast('填写顶部草稿行后点「保存新行」；空单元格按 NULL');
}

export async function saveNewRow(cells: string[] | null): Promise<void> {
  const edit = editState.value;
  if (!ws.pendingRow || !cells || !edit) {
    showError('没有待保存的新建行');
    return;
  }
  if (cells.length !== edit.columns.length) {
    showError('草稿行列数异常，请取消后重试');
    return;
  }
  const r = await dbCall<DbResult>('InsertDatabaseRow', edit.table, edit.columns, newRowValues(cells));
  if (!r) return;
  if (!r.ok) {
    showError(r.message || '插入失败');
    return;
  }
  showToast(r.message || '已插入');
  await previewSelected();
}

export function cancelNewRow(): void {
  ws.pendingRow = false;
}

export async function deleteSelectedRow(): Promise<void> {
  const r = result.value;
  const edit = editState.value;
  if (!edit?.keys.length || !r?.columns || !r.rows) {
    showError('请先预览有主键的表，并单击选中一行');
    return;
  }
  const row = r.rows[ws.selectedRow];
  if (!row) {
    showError('请先单击选中要删除的行');
    return;
  }
  const keys = keyValues(r.columns, row, edit.keys);
  if (!keys) {
    showError('无法定位主键');
    return;
  }
  if (!(await askConfirm('确认删除选中行？此操作不可撤销。'))) return;
  const answer = await dbCall<DbResult>('DeleteDatabaseRow', edit.table, edit.keys, keys);
  if (!answer) return;
  if (!answer.ok) {
    showError(answer.message || '删除失败');
    return;
  }
  showToast(answer.message || '已删除');
  await previewSelected();
}

export async function copyResult(): Promise<void> {
  const r = result.value;
  if (!r?.columns?.length) {
    showError('没有可复制的结果');
    return;
  }
  await copyText(tsvText(r.columns, r.rows ?? []));
}

/** Export of the result: all rows read again from the database (the dialog asks), else the shown rows. */
export async function exportResult(): Promise<void> {
  if (!result.value?.columns?.length) {
    showError('没有可导出的结果');
    return;
  }
  if (!exportSource.value) {
    await exportShownRows();
    return;
  }
  exportChoice.all = true;
  openDialog('db-export');
}

function exportTitle(): string {
  return exportSource.value?.table || editState.value?.table || ws.profile?.name || '查询结果';
}

/** The rows as the grid shows them, into the file chosen in the save dialog. */
export async function exportShownRows(): Promise<void> {
  const r = result.value;
  if (!r?.columns?.length) return;
  try {
    const path = await call<string>('ExportDatabaseResult', exportTitle(), r.columns, r.rows ?? []);
    if (path) showToast('已导出：' + path);
  } catch (err) {
    showError(errorText(err));
  }
}

/** Every row of the table or statement, streamed by the back end into the file chosen in the save dialog. */
export async function exportAllRows(): Promise<void> {
  const source = exportSource.value;
  if (!source) return;
  const r = await dbCall<DbResult>('ExportDatabaseCSV', exportTitle(), source.table, source.sql, exportChoice.nullAsText);
  if (!r || r.message === '已取消') return;
  if (r.ok) showToast(r.message);
  else showError(r.message || '导出失败');
}

export async function importCsv(): Promise<void> {
  const o = ws.selected;
  if (!isSqlEngine(engine())) {
    showError('当前引擎不支持 CSV 导入');
    return;
  }
  if (!o || o.kind !== 'table') {
    showError('请先在左侧选择一张表');
    return;
  }
  const r = await dbCall<DbResult>('ImportDatabaseCSV', fullName(o));
  if (!r || r.message === '已取消') return;
  if (!r.ok) {
    show(r);
    showError(r.message || '导入失败');
    return;
  }
  showToast(r.message || '导入完成');
  await previewSelected();
}
