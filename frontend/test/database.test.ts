// Rules of the database profiles page and its workspace.
import { describe, expect, it } from 'vitest';
import {
  applyEngineChange,
  dbAddress,
  dbCheckText,
  dbStatusText,
  newProfile,
  profileToSave,
  tunnelHosts,
  versionChoices,
} from '../src/main/database';
import { NAME_TOO_LONG, PORT_INVALID } from '../src/main/validate';
import {
  columnComments,
  firstStatement,
  keyValues,
  historyKey,
  loadHistory,
  newRowValues,
  previewStatement,
  quickChips,
  saveHistory,
  statusLine,
  tsvText,
  withStatement,
  HISTORY_KEY,
  type DbResult,
} from '../src/main/dbconsole';
import { compareCells, nextSort, nullCells, nullKey, sortedRows } from '../src/main/gridOrder';

const fields = (engine: string, port: string, username: string, dbName: string, serverVersion = '') => ({
  engine,
  port,
  username,
  dbName,
  serverVersion,
});

describe('changing the engine', () => {
  it.each([
    // from fields -> to engine -> expected port, user, database
    [fields('mysql', '3306', 'root', 'mysql'), 'postgres', ['5432', 'postgres', 'postgres']],
    [fields('mysql', '3307', 'root', 'mysql'), 'postgres', ['3307', 'postgres', 'postgres']],
    [fields('mysql', '3306', 'app', 'shop'), 'sqlserver', ['1433', 'app', 'shop']],
    [fields('postgres', '', '', ''), 'redis', ['6379', '', '0']],
    [fields('redis', '6379', '', '0'), 'sqlite', ['0', '', '']],
    [fields('sqlite', '0', '', ''), 'mongodb', ['27017', '', 'admin']],
  ])('%o to %s', (from, to, [port, username, dbName]) => {
    const next = applyEngineChange({ ...from, engine: to });
    expect([next.port, next.username, next.dbName]).toEqual([port, username, dbName]);
  });

  it('keeps the version only when the new engine offers it', () => {
    expect(applyEngineChange(fields('mariadb', '3306', 'root', 'mysql', '4.0')).serverVersion).toBe('4.0');
    expect(applyEngineChange(fields('sqlserver', '3306', 'root', 'mysql', '4.0')).serverVersion).toBe('');
    expect(applyEngineChange(fields('postgres', '3306', 'root', 'mysql', '5.0+')).serverVersion).toBe('');
    expect(versionChoices('postgres')).toEqual([]);
    expect(versionChoices('sqlserver').map((c) => c.value)).toEqual(['', '2000', '2005', '2008+']);
  });
});

describe('saving a profile', () => {
  const form = (over: Record<string, unknown>) => ({
    ...newProfile('默认'),
    port: '3306',
    heading: '',
    ...over,
  });

  it('refuses what is missing, with the message of the field', () => {
    expect(profileToSave(form({ name: ' ' }) as never)).toBe('请填写名称');
    expect(profileToSave(form({ name: 'a', host: '' }) as never)).toBe('请填写主机');
    expect(profileToSave(form({ name: 'a', engine: 'sqlite', dbName: '' }) as never)).toBe('请填写数据库文件路径');
    expect(profileToSave(form({ name: 'a'.repeat(201), host: 'h' }) as never)).toBe(NAME_TOO_LONG);
    for (const port of ['0', '70000', 'abc'])
      expect(profileToSave(form({ name: 'a', host: 'h', port }) as never)).toBe(PORT_INVALID);
    // A SQLite profile has no port to check.
    expect(profileToSave(form({ name: 'f', engine: 'sqlite', dbName: '/d/a.db', port: 'abc' }) as never)).toMatchObject({ port: 0 });
  });

  it('sends the tunnel host only when one is chosen and the engine has a server', () => {
    expect(profileToSave(form({ name: 'a', host: '10.1.0.5', tunnelHostId: 4 }) as never)).toMatchObject({ tunnelHostId: 4 });
    expect(profileToSave(form({ name: 'a', host: 'h', tunnelHostId: 0 }) as never)).not.toHaveProperty('tunnelHostId');
    // A host a restored backup named and this store lacks stays a tunnel, never a direct connection.
    expect(profileToSave(form({ name: 'a', host: 'h', tunnelHostId: -1 }) as never)).toMatchObject({ tunnelHostId: -1 });
    expect(
      profileToSave(form({ name: 'f', engine: 'sqlite', dbName: '/d/a.db', tunnelHostId: 4 }) as never),
    ).not.toHaveProperty('tunnelHostId');
  });

  it('offers SSH and SFTP hosts as tunnels, by name', () => {
    const host = (id: number, name: string, type: string) => ({ id, name, type }) as never;
    const picked = tunnelHosts([host(1, 'web', 'ssh'), host(2, 'win', 'rdp'), host(3, 'files', 'sftp'), host(4, 'old', 'telnet')]);
    expect(picked.map((h) => h.id)).toEqual([3, 1]);
  });

  it('fills the default port, sends the version only where it means something', () => {
    const pg = profileToSave(form({ name: 'pg', engine: 'postgres', host: 'h', port: '', serverVersion: '4.0' }) as never);
    expect(pg).toMatchObject({ port: 5432, serverVersion: '' });
    const my = profileToSave(form({ name: 'my', host: ' h ', port: '', serverVersion: '4.0' }) as never);
    expect(my).toMatchObject({ host: 'h', port: 3306, serverVersion: '4.0' });
    const lite = profileToSave(form({ name: 'f', engine: 'sqlite', dbName: '/d/a.db', host: 'x', password: 'p' }) as never);
    expect(lite).toMatchObject({ host: '', port: 0, password: '', dbName: '/d/a.db' });
    expect(dbAddress(lite as never)).toBe('/d/a.db');
  });

  it('sends readOnly only when it is set, so other profiles keep their stored form', () => {
    expect(profileToSave(form({ name: 'a', host: 'h', readOnly: true }) as never)).toMatchObject({ readOnly: true });
    expect(profileToSave(form({ name: 'a', host: 'h', readOnly: false }) as never)).not.toHaveProperty('readOnly');
  });

  it('sends createIfMissing only for a SQLite profile that asks for it', () => {
    const lite = { name: 'f', engine: 'sqlite', dbName: '/d/a.db' };
    expect(profileToSave(form({ ...lite, createIfMissing: true }) as never)).toMatchObject({ createIfMissing: true });
    expect(profileToSave(form({ ...lite, createIfMissing: false }) as never)).not.toHaveProperty('createIfMissing');
    expect(profileToSave(form({ name: 'a', host: 'h', createIfMissing: true }) as never)).not.toHaveProperty('createIfMissing');
  });
});

describe('statements and chips', () => {
  it.each([
    ['postgres', 's.my"t', 'SELECT * FROM "s"."my""t" LIMIT 100;'],
    ['sqlite', 't', 'SELECT * FROM "t" LIMIT 100;'],
    ['sqlserver', 'dbo.a]b', 'SELECT TOP 100 * FROM [dbo].[a]]b];'],
    ['mysql', 'shop.users', 'SELECT * FROM `shop`.`users` LIMIT 100;'],
    ['redis', 'k:1', 'GET k:1'],
    ['mongodb', 'users', 'users'],
  ])('%s previews %s', (engine, name, want) => {
    expect(previewStatement(engine, name)).toBe(want);
  });

  it.each([
    ['postgres', 'SELECT version();'],
    ['mariadb', 'SHOW TABLES;'],
    ['sqlserver', 'SELECT @@VERSION;'],
  ])('a %s workspace starts with %s', (engine, want) => {
    expect(firstStatement(engine)).toBe(want);
  });

  it('starts a SQLite workspace with its own table listing', () => {
    const tables = quickChips('sqlite', null, []).find((c) => c.label === '表列表');
    expect(firstStatement('sqlite')).toBe(tables?.text);
  });

  it('offers table chips for a table, fewer for a view, key chips for redis, history last', () => {
    const history = ['SELECT 1', 'SELECT a_rather_long_column_name FROM t'];
    const table = quickChips('postgres', { kind: 'table', name: 't', schema: 's' }, history);
    expect(table.map((c) => c.label)).toEqual([
      '版本',
      '当前库',
      '表列表',
      '预览',
      '结构',
      '计数',
      '条件查询',
      'INSERT 模板',
      'UPDATE 模板',
      'SELECT 1',
      'SELECT a_rather_long_column_…',
    ]);
    expect(table.find((c) => c.label === '计数')?.text).toBe('SELECT COUNT(*) AS cnt FROM "s"."t";');
    expect(table.filter((c) => !c.run).map((c) => c.label)).toContain('UPDATE 模板');
    expect(table.at(-1)).toMatchObject({ run: false, history: true });
    const view = quickChips('mysql', { kind: 'view', name: 'v' }, []);
    expect(view.map((c) => c.label)).toEqual(['版本', '库列表', '表列表', '预览', '结构', '计数']);
    const redis = quickChips('redis', { kind: 'key', name: 'k' }, []);
    expect(redis.map((c) => [c.label, c.text, c.run])).toContainEqual(['DEL 模板', 'DEL k', false]);
    expect(quickChips('sqlserver', { kind: 'table', name: 'dbo.t' }, [])[6].text).toBe('SELECT TOP 100 * FROM [dbo].[t] WHERE 1=1;');
  });
});

describe('statement history', () => {
  it('keeps 20, newest first, a repeat moves to the front', () => {
    let h: string[] = [];
    for (let i = 0; i < 25; i++) h = withStatement(h, `SELECT ${i}`);
    expect(h).toHaveLength(20);
    expect(h[0]).toBe('SELECT 24');
    h = withStatement(h, '  SELECT 10  ');
    expect(h[0]).toBe('SELECT 10');
    expect(h.filter((s) => s === 'SELECT 10')).toHaveLength(1);
    expect(withStatement(h, '   ')).toEqual(h);
  });

  it('reads only texts from storage and survives rubbish', () => {
    const storage = (value: string) => ({ getItem: (k: string) => (k === historyKey(7) ? value : null), setItem: () => {} });
    expect(loadHistory(7, storage('["a",1,"b"]'))).toEqual(['a', 'b']);
    expect(loadHistory(7, storage('{"a":1}'))).toEqual([]);
    expect(loadHistory(7, storage('not json'))).toEqual([]);
  });

  it('is kept per profile; a profile without its own starts from the shared one, which stays', () => {
    const data = new Map([[HISTORY_KEY, '["shared"]']]);
    const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
    expect(loadHistory(1, storage)).toEqual(['shared']);
    saveHistory(1, withStatement(loadHistory(1, storage), 'SELECT 1'), storage);
    expect(loadHistory(1, storage)).toEqual(['SELECT 1', 'shared']);
    expect(loadHistory(2, storage)).toEqual(['shared']);
    saveHistory(2, [], storage);
    expect(loadHistory(2, storage)).toEqual([]);
    expect(data.get(HISTORY_KEY)).toBe('["shared"]');
  });
});

describe('result grid', () => {
  const r = (over: Partial<DbResult>): DbResult => ({
    ok: true,
    message: '3 行',
    columns: ['id', 'name'],
    rows: [],
    affected: 0,
    durationMs: 12,
    kind: 'query',
    ...over,
  });

  it('writes the status line per edit state', () => {
    expect(statusLine(r({}), null)).toBe('3 行 · 12ms');
    expect(statusLine(r({ ok: false, message: 'boom', durationMs: 0 }), null)).toBe('错误: boom');
    const keyed = { table: 't', keys: ['id', 'k2'], columns: [], comments: { name: '姓名' } };
    expect(statusLine(r({}), keyed)).toBe('3 行 · 12ms · 可编辑（双击单元格，主键: id, k2） · 表头悬停可看字段注释');
    expect(statusLine(r({}), { table: 'v', keys: [], columns: [], comments: {} })).toBe('3 行 · 12ms · 只读（无主键，无法写回）');
  });

  it.each([
    [['字段', '类型', '注释'], [['ID', 'int', '编号'], ['name', 'text', '']]],
    [['Field', 'Type', 'column_comment'], [['ID', 'int', '编号']]],
    [['col', 'x_comment_text'], [['ID', '编号']]],
  ])('finds comments under headers %o', (columns, rows) => {
    expect(columnComments(r({ columns, rows }))).toEqual({ id: '编号' });
  });

  it('has no comments without a comment column (SQLite describes so)', () => {
    expect(columnComments(r({ columns: ['cid', 'name', 'type'], rows: [['0', 'id', 'int']] }))).toEqual({});
  });

  it('finds key values by column name in any case; a missing key gives null', () => {
    expect(keyValues(['ID', 'Name'], ['7', 'x'], ['id'])).toEqual(['7']);
    expect(keyValues(['name'], ['x'], ['id'])).toBeNull();
  });

  it('copies one line per row with tabs and breaks in cells turned into blanks', () => {
    expect(tsvText(['a', 'b'], [['1', 'x\ny'], ['2', 't\tu\r\nv']])).toBe('a\tb\n1\tx y\n2\tt u v');
  });

  it('sends an empty cell of a new row as NULL', () => {
    expect(newRowValues([' 5 ', '', '  '])).toEqual(['5', 'NULL', 'NULL']);
  });
});

describe('a profile check', () => {
  const up = { id: 1, online: true, latencyMs: 0, message: '文件可访问' };
  const gone = { id: 1, online: false, latencyMs: 0, message: '数据库文件不存在' };
  it('shows a SQLite file as there or not, never as a server with 0ms', () => {
    expect(dbStatusText(up, 'sqlite')).toBe('文件可用');
    expect(dbStatusText(gone, 'sqlite')).toBe('无文件');
    expect(dbCheckText(gone, 'sqlite')).toBe('数据库文件不存在');
    expect(dbStatusText({ ...up, latencyMs: 3 }, 'postgres')).toBe('在线 3ms');
    expect(dbCheckText({ ...gone }, 'mysql')).toBe('离线 / 端口不可达');
    expect(dbStatusText(undefined, 'sqlite')).toBe('未检测');
  });
});

describe('result grid order', () => {
  it('compares numbers by value and before texts, texts naturally', () => {
    const sorted = ['10', 'b', '9', '-2.5', '1e3', 'a10', 'a9', '', '0.5', ' 7 '].sort(compareCells);
    expect(sorted).toEqual(['-2.5', '0.5', ' 7 ', '9', '10', '1e3', '', 'a9', 'a10', 'b']);
    expect(['张三', '李四', '王五'].sort(compareCells)).toEqual(['李四', '王五', '张三']);
    expect(compareCells('9007199254740993', '9007199254740992')).toBeGreaterThan(0);
    expect(compareCells('-9223372036854775808', '9223372036854775807')).toBeLessThan(0);
    expect(compareCells('1.0', '1')).toBe(0);
  });

  it('cycles ascending, descending, none; another column starts ascending', () => {
    let s = nextSort(null, 1);
    expect(s).toEqual({ col: 1, dir: 'asc' });
    s = nextSort(s, 1);
    expect(s).toEqual({ col: 1, dir: 'desc' });
    expect(nextSort(s, 1)).toBeNull();
    expect(nextSort(s, 0)).toEqual({ col: 0, dir: 'asc' });
  });

  it('puts NULL last both ways, the text NULL among texts, ties in the answer order', () => {
    const rows = [
      ['1', '20'],
      ['2', 'NULL'],
      ['3', '3'],
      ['4', 'NULL'],
      ['5', '3'],
      ['6', 'x'],
    ];
    const nulls = nullCells([[1, 1]], 2);
    const isNull = (r: number, c: number) => nulls.has(nullKey(r, c, 2));
    expect(sortedRows(rows, null, isNull)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(sortedRows(rows, { col: 1, dir: 'asc' }, isNull)).toEqual([2, 4, 0, 3, 5, 1]);
    expect(sortedRows(rows, { col: 1, dir: 'desc' }, isNull)).toEqual([5, 3, 0, 2, 4, 1]);
  });
});
