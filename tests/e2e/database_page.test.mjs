// The database page as a user works with it: profiles and their dialog, then the workspace of a
// SQLite, a MariaDB and a PostgreSQL database of the test run (the servers come from
// scripts/services.sh; without them those two cases are skipped).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import readline from 'node:readline';
import path from 'node:path';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

const env = process.env;

/** The statement editor (a code editor, not a text field): what it holds, and typing into it. */
function sqlEditor(page) {
  const content = page.getByTestId('sql-editor').locator('.cm-content');
  return {
    text: async () => (await content.evaluate((el) => (el.querySelector('.cm-placeholder') ? '' : el.innerText))).replace(/\n$/, ''),
    async fill(text) {
      await content.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Delete');
      const lines = text.split('\n');
      for (let i = 0; i < lines.length; i++) {
        if (i) await page.keyboard.press('Enter');
        if (lines[i]) await page.keyboard.insertText(lines[i]);
      }
    },
  };
}

/** Answers the save dialog (the page's own picker) with a typed path. */
async function chooseFile(page, file) {
  const picker = dialog(page, 'file-picker');
  await picker.waitFor();
  await picker.getByTestId('picker-typed').fill(file);
  await picker.getByTestId('picker-ok').click();
  await picker.waitFor({ state: 'detached' });
}

async function openDatabaseView(page) {
  await page.locator('[data-view="database"]').click();
  await page.getByTestId('view-title').filter({ hasText: '数据库' }).waitFor();
}

async function selectEngine(d, engine) {
  await d.getByTestId('f-engine').selectOption(engine);
}

async function fields(d) {
  return Promise.all(['f-port', 'f-user', 'f-dbname'].map((id) => d.getByTestId(id).inputValue()));
}

test('a profile is made in the dialog: engine defaults follow the engine, custom values stay', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  await openDatabaseView(page);
  await page.getByText('暂无数据库').waitFor();

  await page.getByTestId('new').click();
  const d = dialog(page, 'database-edit');
  await d.getByRole('heading', { name: '新建数据库' }).waitFor();
  assert.deepEqual(await fields(d), ['3306', 'root', 'mysql']);
  assert.equal(await d.getByTestId('f-version').inputValue(), '');

  await selectEngine(d, 'postgres');
  assert.deepEqual(await fields(d), ['5432', 'postgres', 'postgres']);
  assert.equal(await d.getByTestId('f-version').count(), 0, 'PostgreSQL has no version choice');

  await selectEngine(d, 'mysql');
  await d.getByTestId('f-port').fill('3307');
  await d.getByTestId('f-version').selectOption('4.0');
  await selectEngine(d, 'mariadb');
  assert.equal(await d.getByTestId('f-version').inputValue(), '4.0', 'the version stays when offered');
  await selectEngine(d, 'postgres');
  assert.deepEqual(await fields(d), ['3307', 'postgres', 'postgres']);

  // SQLite asks for a file instead of a server.
  await selectEngine(d, 'sqlite');
  assert.equal(await d.getByTestId('f-host').count(), 0);
  assert.equal(await d.getByTestId('f-dbname').getAttribute('placeholder'), '如 /home/me/data/app.db');
  await d.getByTestId('f-save').click();
  await expectToast(page, '请填写名称');
  await d.getByTestId('f-name').fill('本地库');
  await d.getByTestId('f-dbname').fill('');
  await d.getByTestId('f-save').click();
  await expectToast(page, '请填写数据库文件路径');
  await d.getByTestId('f-connect').click();
  await expectToast(page, '请先保存');

  await selectEngine(d, 'postgres');
  await d.getByTestId('f-save').click();
  await expectToast(page, '请填写主机');
  await d.getByTestId('f-host').fill(' db.example ');
  await d.getByTestId('f-port').fill('');
  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');
  const [saved] = (await program.call('ListDatabases')).result;
  assert.equal(saved.engine, 'postgres');
  assert.equal(saved.host, 'db.example');
  assert.equal(saved.port, 5432);
  assert.equal(saved.serverVersion, '');

  const row = page.locator('[data-testid="database-row"]', { hasText: '本地库' });
  await row.getByText('db.example:5432').waitFor();
  await page.getByTestId('search').fill('postgres');
  await row.waitFor();
  await page.getByTestId('search').fill('无此库');
  await row.waitFor({ state: 'detached' });
  await page.getByTestId('search').fill('');
  await row.waitFor();

  await row.getByRole('button', { name: '编辑' }).click();
  await d.getByRole('heading', { name: '编辑 · 本地库' }).waitFor();
  await d.getByRole('button', { name: '删除' }).click();
  await dialog(page, 'ask').getByText('确认删除数据库「本地库」？').waitFor();
  await page.getByTestId('ask-ok').click();
  await expectToast(page, '已删除');
  await page.getByText('暂无数据库').waitFor();
  assert.deepEqual(problems, []);
});

test('a mistyped SQLite path is reported, not made into an empty database, unless the profile asks', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  await openDatabaseView(page);
  await page.getByTestId('new').click();
  const d = dialog(page, 'database-edit');
  assert.equal(await d.getByTestId('f-create').count(), 0, 'only SQLite offers the choice');
  await selectEngine(d, 'sqlite');
  assert.equal(await d.getByTestId('f-create').isChecked(), false, 'off by default');
  const file = path.join(program.dir, 'typo', 'shop.db');
  await d.getByTestId('f-name').fill('错路径');
  await d.getByTestId('f-dbname').fill(file);
  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');
  const [saved] = (await program.call('ListDatabases')).result;
  assert.equal(saved.createIfMissing, undefined);

  const row = page.locator('[data-testid="database-row"]', { hasText: '错路径' });
  await row.getByRole('button', { name: '编辑' }).click();
  await d.getByTestId('f-connect').click();
  await page.getByTestId('db-workspace').waitFor();
  await waitForValue(async () => await page.getByTestId('tree-hint').textContent(), '数据库文件不存在');
  await page.getByTestId('ws-test').click();
  assert.equal(await expectToast(page, '数据库文件不存在'), 'error');
  await assert.rejects(readFile(file), /ENOENT/);

  // With the choice ticked, the file (in a folder that exists) is made on connect.
  await mkdir(path.dirname(file));
  await page.getByTestId('back-to-list').click();
  await row.getByRole('button', { name: '编辑' }).click();
  await d.getByTestId('f-create').check();
  await d.getByTestId('f-connect').click();
  await page.getByTestId('ws-test').click();
  await expectToast(page, '已连接 SQLite：' + file);
  assert.equal((await program.call('ListDatabases')).result[0].createIfMissing, true);
  await readFile(file);
  assert.deepEqual(problems, []);
});

/** The workspace scenario on one database: tables made over the bridge, the rest as a user does it. */
async function workspaceScenario(t, { engine, profile, schema = '', comments = false }) {
  const { program, page, problems } = await openMainPage(t);
  const tag = 'e2e_' + randomBytes(3).toString('hex');
  const people = `${tag}_people`;
  const logs = `${tag}_logs`;
  const view = `${tag}_v`;
  const full = (name) => (schema ? `${schema}.${name}` : name);

  const id = (await program.call('SaveDatabase', { name: `库${engine}`, engine, groupName: '默认', ...profile(program) })).result;
  const sql = async (text) => {
    const r = (await program.call('QueryDatabase', id, text)).result;
    assert.equal(r.ok, true, `${text}: ${r.message}`);
    return r;
  };
  const comment = comments ? " COMMENT '姓名'" : '';
  await sql(`CREATE TABLE ${people} (id INT PRIMARY KEY, name VARCHAR(40)${comment}, note VARCHAR(40))`);
  await sql(`INSERT INTO ${people} (id, name, note) VALUES (1, 'Ann', 'a'), (2, 'Bob', 'b')`);
  await sql(`CREATE TABLE ${logs} (msg VARCHAR(40))`);
  await sql(`INSERT INTO ${logs} (msg) VALUES ('hello')`);
  await sql(`CREATE VIEW ${view} AS SELECT id, name FROM ${people}`);
  // The servers are shared by the whole run: the tables go again at the end of the test.
  const drop = async () => {
    for (const text of [`DROP VIEW ${view}`, `DROP TABLE ${logs}`, `DROP TABLE ${people}`]) await sql(text);
  };

  await page.reload();
  // Calls of the first load that the reload cut off are no fault of the page.
  problems.splice(0);
  await openDatabaseView(page);
  await page.locator('[data-testid="database-row"]', { hasText: `库${engine}` }).getByTestId('connect').click();
  await expectToast(page, /^已连接/);
  await page.getByTestId('view-title').filter({ hasText: `库 · 库${engine}` }).waitFor();
  assert.equal(await page.getByTestId('row-count').count(), 0, 'the count is hidden in the workspace');
  const tree = page.getByTestId('object-tree');
  const node = (name) => tree.locator(`[data-object="${full(name)}"]`);
  await node(people).waitFor();
  assert.match(await tree.locator('[data-folder="表"]').textContent(), /^▼表 \(\d+\)$/);

  const status = page.getByTestId('result-status');
  const grid = page.getByTestId('result-grid');
  const rowOf = (text) => grid.locator('tbody tr.row:not(.pending-row)', { has: page.locator('td', { hasText: new RegExp(`^${text}$`) }) });
  const editor = sqlEditor(page);

  // Preview: editable by key, with the quoted preview statement in the editor.
  await node(people).dblclick();
  await waitForValue(async () => /可编辑（双击单元格，主键: id）/.test(await status.textContent()), true);
  assert.match(await editor.text(), new RegExp(`SELECT \\* FROM .*${people}. LIMIT 100;`));
  if (comments) {
    assert.match(await status.textContent(), /表头悬停可看字段注释/);
    assert.equal(await grid.locator('th', { hasText: 'name' }).getAttribute('title'), '姓名');
  }
  assert.match(await grid.locator('th').first().getAttribute('class'), /col-key/);

  // A cell edited in place is written back by key; Escape puts the old text back.
  const cell = rowOf('Ann').locator('td').nth(1);
  await cell.dblclick();
  await page.keyboard.type('Nope');
  await page.keyboard.press('Escape');
  assert.equal(await cell.textContent(), 'Ann');
  await cell.dblclick();
  await page.keyboard.type('Zed');
  await page.keyboard.press('Enter');
  await expectToast(page, '已更新 1 行');
  assert.equal(await rowOf('Zed').count(), 1);

  // A new row: the empty note goes in as NULL.
  await page.getByRole('button', { name: '新建行' }).click();
  await expectToast(page, '填写顶部草稿行后点「保存新行」；空单元格按 NULL');
  const draft = page.getByTestId('pending-row').locator('td');
  assert.equal(await draft.nth(1).getAttribute('title'), '新建 · name');
  await draft.nth(0).click();
  await page.keyboard.type('3');
  await draft.nth(1).click();
  await page.keyboard.type('Cy');
  await page.getByRole('button', { name: '保存新行' }).click();
  await expectToast(page, '已插入 1 行');
  await page.getByTestId('pending-row').waitFor({ state: 'detached' });
  await rowOf('Cy').waitFor();
  await waitForValue(async () => /可编辑/.test(await status.textContent()), true);
  const stored = await sql(`SELECT id, name, note FROM ${people} ORDER BY id`);
  assert.deepEqual(stored.rows, [
    ['1', 'Zed', 'a'],
    ['2', 'Bob', 'b'],
    ['3', 'Cy', 'NULL'],
  ]);
  const nullCheck = await sql(`SELECT COUNT(*) FROM ${people} WHERE note IS NULL`);
  assert.equal(nullCheck.rows[0][0], '1');

  // Deleting needs a selected row, then a confirmation.
  await page.getByRole('button', { name: '删除行' }).click();
  await expectToast(page, '请先单击选中要删除的行');
  await rowOf('Bob').click();
  await page.getByRole('button', { name: '删除行' }).click();
  await dialog(page, 'ask').getByText('确认删除选中行？此操作不可撤销。').waitFor();
  await page.getByTestId('ask-ok').click();
  await expectToast(page, '已删除 1 行');
  await rowOf('Bob').waitFor({ state: 'detached' });

  // A table without key and a view preview read-only.
  await node(logs).dblclick();
  await waitForValue(async () => /只读（无主键，无法写回）/.test(await status.textContent()), true);
  await rowOf('hello').waitFor();
  await node(view).dblclick();
  await waitForValue(async () => (await status.textContent()).includes('只读（无主键，无法写回）') && (await rowOf('Cy').count()) === 1, true);
  assert.doesNotMatch(await grid.locator('td').first().getAttribute('class') ?? '', /cell-edit/);
  await page.getByRole('button', { name: '删除行' }).click();
  await expectToast(page, '请先预览有主键的表，并单击选中一行');

  return { program, page, problems, id, people, full, node, status, grid, rowOf, editor, drop };
}

test('a SQLite workspace: preview, edits, read-only objects, a selection run, history, CSV out and in', async (t) => {
  const w = await workspaceScenario(t, { engine: 'sqlite', profile: (p) => ({ dbName: path.join(p.dir, 'shop.db'), createIfMissing: true }) });
  const { page, problems, people, node, status, grid, rowOf, editor } = w;

  // Only the selected statement runs; Ctrl+Enter runs it; the history chip holds it.
  await editor.fill("SELECT 'all' AS whole;\nSELECT 'part' AS piece;");
  await page.keyboard.press('Shift+Home');
  await page.keyboard.press('Control+Enter');
  await grid.locator('th', { hasText: 'piece' }).waitFor();
  assert.equal(await grid.locator('th', { hasText: 'whole' }).count(), 0);
  assert.doesNotMatch(await status.textContent(), /可编辑|只读/);
  const history = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), `tg.dbConsoleHistory.${w.id}`);
  assert.equal(history[0], "SELECT 'part' AS piece;");
  const chip = page.getByTestId('chips').getByRole('button', { name: "SELECT 'part' AS piece;" });
  await editor.fill('');
  await chip.click();
  assert.equal(await editor.text(), "SELECT 'part' AS piece;", 'a history chip only fills the editor');

  // A large answer scrolls to its last row.
  const cols = Array.from({ length: 20 }, (_, i) => `i AS c${i}`).join(', ');
  await editor.fill(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) SELECT ${cols} FROM n;`);
  await page.getByTestId('run').click();
  await grid.locator('th', { hasText: 'c19' }).waitFor();
  assert.match(await status.textContent(), /^500 行/);
  await grid.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await rowOf('500').waitFor();
  await grid.evaluate((el) => (el.scrollTop = 0));
  await rowOf('1').waitFor();

  // A header click sorts the shown rows: numbers by value, NULL last both ways, then back to the
  // answer's order. SQL NULL looks unlike the text 'NULL'.
  await editor.fill("SELECT 10 AS n, 'NULL' AS t UNION ALL SELECT 9, NULL UNION ALL SELECT 100, 'b';");
  await page.getByTestId('run').click();
  const header = (name) => grid.locator('th', { hasText: name });
  await header('n').waitFor();
  const column = (i) => grid.locator('tbody tr.row').evaluateAll((trs, i) => trs.map((tr) => tr.cells[i].textContent), i);
  assert.deepEqual(await column(0), ['10', '9', '100']);
  const nullCell = grid.locator('td.cell-null');
  assert.equal(await nullCell.count(), 1);
  assert.equal(await rowOf('9').locator('td').nth(1).getAttribute('class'), 'cell-null');
  const look = (cell) => cell.evaluate((el) => [getComputedStyle(el).fontStyle, getComputedStyle(el).color].join(' '));
  assert.notEqual(await look(nullCell), await look(rowOf('10').locator('td').nth(1)), 'NULL and the text NULL differ');
  assert.match(await look(nullCell), /^italic/);
  await header('n').click();
  assert.equal(await header('n').getAttribute('aria-sort'), 'ascending');
  assert.deepEqual(await column(0), ['9', '10', '100']);
  await header('n').click();
  assert.deepEqual(await column(0), ['100', '10', '9']);
  await header('n').click();
  assert.equal(await header('n').getAttribute('aria-sort'), null);
  assert.deepEqual(await column(0), ['10', '9', '100']);
  await header('t').click();
  assert.deepEqual(await column(0), ['100', '10', '9']);
  await header('t').click();
  assert.deepEqual(await column(0), ['10', '100', '9']);

  // The right edge of a header drags the column wider.
  const before = (await header('t').boundingBox()).width;
  const edge = await header('t').getByTestId('col-resize').boundingBox();
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
  await page.mouse.down();
  await page.mouse.move(edge.x + 120, edge.y + edge.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.ok((await header('t').boundingBox()).width > before + 100, 'the column got wider');
  assert.equal(await header('t').getAttribute('aria-sort'), 'descending', 'a drag is no sort click');

  // A long value is cut with a tooltip and opens whole in the read-only cell viewer.
  const long = 'long-' + 'x'.repeat(400);
  await editor.fill(`SELECT '${long}' AS body, NULL AS gone;`);
  await page.getByTestId('run').click();
  await header('gone').waitFor();
  const longCell = grid.locator('tbody tr.row td').first();
  await longCell.waitFor();
  await longCell.hover();
  assert.equal(await longCell.getAttribute('title'), long);
  await longCell.dblclick();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const viewer = dialog(page, 'cell-view');
  assert.equal(await viewer.getByTestId('cell-view').textContent(), long);
  await viewer.getByTestId('cell-copy').click();
  await expectToast(page, '已复制');
  await page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });
  await grid.locator('tbody tr.row td').nth(1).click({ button: 'right' });
  await page.getByTestId('context-menu').getByRole('menuitem', { name: '查看单元格' }).click();
  assert.match(await viewer.getByTestId('cell-view').getAttribute('class'), /cell-view-null/);
  assert.equal(await viewer.getByTestId('cell-copy').isDisabled(), true);
  await page.keyboard.press('Escape');

  // The structure of the selected table; the connection test reloads the tree.
  await node(people).click();
  await page.getByTestId('ws-describe').click();
  await grid.locator('th', { hasText: 'dflt_value' }).waitFor();
  await page.getByTestId('ws-test').click();
  await expectToast(page, /^已连接 SQLite：/);

  // Export of the previewed table: every row read again from the database, NULL as an empty
  // field, into the file chosen in the save dialog (".csv" added to a name without it).
  await node(people).dblclick();
  await rowOf('Cy').waitFor();
  await page.getByRole('button', { name: '导出 CSV' }).click();
  const ask = dialog(page, 'db-export');
  assert.equal(await ask.getByTestId('export-all').isChecked(), true);
  assert.equal(await ask.getByTestId('export-null').isChecked(), false);
  await ask.getByTestId('export-ok').click();
  const tableFile = path.join(w.program.dir, people);
  await chooseFile(page, tableFile);
  await expectToast(page, `已导出 2 行：${tableFile}.csv`);
  assert.equal(await readFile(tableFile + '.csv', 'utf8'), '\ufeffid,name,note\n1,Zed,a\n3,Cy,\n');

  // A query whose grid stops at 500 rows exports all 600, here with NULL written as text; the
  // shown rows remain a choice.
  await editor.fill('WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) SELECT i, NULL AS z FROM n;');
  await page.getByTestId('run').click();
  await waitForValue(async () => /^500 行/.test(await status.textContent()), true);
  await page.getByRole('button', { name: '导出 CSV' }).click();
  await ask.getByTestId('export-null').check();
  await ask.getByTestId('export-ok').click();
  const allFile = path.join(w.program.dir, 'all.csv');
  await chooseFile(page, allFile);
  await expectToast(page, `已导出 600 行：${allFile}`);
  const all = (await readFile(allFile, 'utf8')).split('\n');
  assert.deepEqual([all.length, all[1], all[600]], [602, '1,NULL', '600,NULL']);
  await page.getByRole('button', { name: '导出 CSV' }).click();
  await ask.getByTestId('export-shown').check();
  await ask.getByTestId('export-ok').click();
  const shownFile = path.join(w.program.dir, 'shown.csv');
  await chooseFile(page, shownFile);
  await expectToast(page, `已导出：${shownFile}`);
  assert.equal((await readFile(shownFile, 'utf8')).split('\n').length, 502);

  const csv = path.join(w.program.dir, 'more.csv');
  await writeFile(csv, 'id,name,note\n10,Di,x\n11,Ed,NULL\n');
  await node(people).click();
  await page.getByTestId('ws-import').click();
  const picker = dialog(page, 'file-picker');
  await picker.waitFor();
  await picker.getByTestId('picker-typed').fill(w.program.dir);
  await picker.getByRole('button', { name: '打开文件夹' }).click();
  await picker.locator('[data-entry="more.csv"]').click();
  await picker.getByTestId('picker-ok').click();
  await expectToast(page, '已导入 2 行');
  await rowOf('Ed').waitFor();

  // Copy is tab-separated, header first.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.getByRole('button', { name: '复制结果' }).click();
  await expectToast(page, '已复制');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied.split('\n')[0], 'id\tname\tnote');
  assert.equal(copied.split('\n').length, 5);

  // Each profile keeps its own statements; one without any starts from the history once shared.
  await page.evaluate(() => localStorage.setItem('tg.dbConsoleHistory', JSON.stringify(['SELECT 42;'])));
  await w.program.call('SaveDatabase', { name: '另一库', engine: 'sqlite', groupName: '默认', dbName: path.join(w.program.dir, 'shop.db') });
  await page.reload();
  await openDatabaseView(page);
  const connect = async (row) => {
    await row.getByTestId('connect').click();
    await expectToast(page, /^已连接/);
  };
  const chipNames = async () => page.getByTestId('chips').locator('.chip-history').allTextContents();
  await connect(page.locator('[data-testid="database-row"]', { hasText: '另一库' }));
  assert.deepEqual((await chipNames()).map((c) => c.trim()), ['SELECT 42;']);
  await page.getByTestId('back-to-list').click();
  await connect(page.locator('[data-testid="database-row"]', { hasText: '库sqlite' }).filter({ hasNotText: '另一库' }));
  const own = (await chipNames()).map((c) => c.trim());
  assert.ok(own.includes("SELECT 'part' AS piece;") && !own.includes('SELECT 42;'), own.join(' | '));

  // A call the back end refuses shows its text in the status line and the error toast.
  await w.program.call('DeleteDatabase', w.id);
  await editor.fill('SELECT 1;');
  await page.keyboard.press('Control+Enter');
  assert.equal(await expectToast(page, '数据库连接不存在'), 'error');
  assert.equal(await status.textContent(), '错误: 数据库连接不存在');

  // Back to the list, and leaving the view closes the workspace.
  await page.getByTestId('back-to-list').click();
  await page.getByTestId('db-workspace').waitFor({ state: 'detached' });
  await page.getByTestId('row-count').waitFor();
  assert.equal(await page.getByTestId('view-title').textContent(), '数据库');
  assert.deepEqual(problems, []);
});

test('a MariaDB workspace edits by key and shows column comments', { skip: !env.PELLMOR_TEST_MARIADB_PORT }, async (t) => {
  const w = await workspaceScenario(t, {
    engine: 'mariadb',
    comments: true,
    profile: () => ({
      host: '127.0.0.1',
      port: Number(env.PELLMOR_TEST_MARIADB_PORT),
      username: env.PELLMOR_TEST_DB_USER,
      password: env.PELLMOR_TEST_DB_PASSWORD,
      dbName: env.PELLMOR_TEST_DB_NAME,
    }),
  });
  await w.drop();
  assert.deepEqual(w.problems, []);
});

test('a PostgreSQL workspace addresses objects by schema', { skip: !env.PELLMOR_TEST_POSTGRES_PORT }, async (t) => {
  const w = await workspaceScenario(t, {
    engine: 'postgres',
    schema: 'public',
    profile: () => ({
      host: '127.0.0.1',
      port: Number(env.PELLMOR_TEST_POSTGRES_PORT),
      username: env.PELLMOR_TEST_DB_USER,
      password: env.PELLMOR_TEST_DB_PASSWORD,
      dbName: env.PELLMOR_TEST_DB_NAME,
    }),
  });
  assert.match(await w.editor.text(), /"public"\."e2e_\w+_v"/);
  await w.drop();
  assert.deepEqual(w.problems, []);
});

test('a read-only PostgreSQL profile shows its badge and no edit controls; a slow query is cancelled', { skip: !env.PELLMOR_TEST_POSTGRES_PORT }, async (t) => {
  const { program, page, problems } = await openMainPage(t);
  const server = {
    engine: 'postgres',
    host: '127.0.0.1',
    port: Number(env.PELLMOR_TEST_POSTGRES_PORT),
    username: env.PELLMOR_TEST_DB_USER,
    password: env.PELLMOR_TEST_DB_PASSWORD,
    dbName: env.PELLMOR_TEST_DB_NAME,
    groupName: '默认',
  };
  await program.call('SaveDatabase', { name: '只读库', readOnly: true, ...server });
  await page.reload();
  problems.splice(0);
  await openDatabaseView(page);
  const row = page.locator('[data-testid="database-row"]', { hasText: '只读库' });
  await row.getByTestId('readonly-badge').waitFor();

  // The dialog keeps the flag.
  await row.getByRole('button', { name: '编辑' }).click();
  const d = dialog(page, 'database-edit');
  assert.equal(await d.getByTestId('f-readonly').isChecked(), true);
  await d.getByRole('button', { name: '取消' }).click();

  await row.getByTestId('connect').click();
  await expectToast(page, /^已连接/);
  await page.getByTestId('ws-readonly').waitFor();
  for (const name of ['新建行', '保存新行', '删除行']) assert.equal(await page.getByRole('button', { name }).count(), 0, name);
  assert.equal(await page.getByTestId('ws-import').count(), 0);

  const editor = sqlEditor(page);
  await editor.fill('SELECT pg_sleep(30)');
  await page.getByTestId('run').click();
  await page.getByTestId('cancel-run').click();
  await expectToast(page, '已取消');
  await waitForValue(async () => (await page.getByTestId('result-status').textContent()).startsWith('错误: 已取消'), true);
  assert.equal(await page.getByTestId('cancel-run').count(), 0);

  await editor.fill('CREATE TABLE e2e_ro_refused (id INT)');
  await page.getByTestId('run').click();
  await waitForValue(async () => /read-only|只读/.test(await page.getByTestId('result-status').textContent()), true);
  assert.deepEqual(problems, []);
});

test('a Redis workspace: key chips, key preview, grid edits refused', { skip: !env.PELLMOR_TEST_REDIS_PORT }, async (t) => {
  const { program, page, problems } = await openMainPage(t);
  // Database 21 of the open test server is this test's own.
  const profile = { name: '缓存', engine: 'redis', host: '127.0.0.1', port: Number(env.PELLMOR_TEST_REDIS_PORT), dbName: '21', groupName: '默认' };
  const id = (await program.call('SaveDatabase', profile)).result;
  for (const cmd of ['FLUSHDB', 'SET user:1 hello']) assert.equal((await program.call('QueryDatabase', id, cmd)).result.ok, true);

  await page.reload();
  // Calls of the first load that the reload cut off are no fault of the page.
  problems.splice(0);
  await openDatabaseView(page);
  await page.locator('[data-testid="database-row"]', { hasText: '缓存' }).dblclick();
  await expectToast(page, /^已连接 Redis：/);
  assert.equal(await page.getByTestId('ws-hint').textContent(), '快捷命令可点 · 双击键预览 · Ctrl+Enter 执行');
  assert.equal(await sqlEditor(page).text(), 'PING');
  const chips = page.getByTestId('chips');
  const grid = page.getByTestId('result-grid');
  assert.deepEqual(await chips.getByRole('button').allTextContents(), ['PING', 'INFO', 'KEYS *']);
  await chips.getByRole('button', { name: 'PING' }).click();
  await grid.locator('td', { hasText: 'PONG' }).waitFor();

  const key = page.getByTestId('object-tree').locator('[data-object="user:1"]');
  await key.click();
  assert.deepEqual((await chips.getByRole('button').allTextContents()).slice(3, 7), ['TYPE', 'GET', 'TTL', 'DEL 模板']);
  await chips.getByRole('button', { name: 'DEL 模板' }).click();
  assert.equal(await sqlEditor(page).text(), 'DEL user:1');
  await key.dblclick();
  await grid.locator('td', { hasText: 'hello' }).waitFor();
  assert.equal(await sqlEditor(page).text(), 'GET user:1');
  assert.equal((await program.call('QueryDatabase', id, 'EXISTS user:1')).result.rows[0][0], '1', 'the template was not run');

  await page.getByRole('button', { name: '新建行' }).click();
  await expectToast(page, '当前引擎不支持网格新建行');
  await page.getByTestId('ws-import').click();
  await expectToast(page, '当前引擎不支持 CSV 导入');

  // Back in the list, Ping probes the server and marks the row.
  await page.getByTestId('back-to-list').click();
  const row = page.locator('[data-testid="database-row"]', { hasText: '缓存' });
  await row.getByTestId('ping').click();
  await expectToast(page, /^在线 \d+ms$/);
  assert.match(await row.getByTestId('status').textContent(), /^在线 \d+ms$/);
  assert.deepEqual(problems, []);
});

/** The MongoDB stand-in of tests/fixtures as a process; its port, and it ends with the test. */
async function startMongoFixture(t) {
  const child = spawn(env.PELLMOR_MONGO_FIXTURE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(async () => {
    child.stdin.end();
    if (child.exitCode === null) await once(child, 'exit');
  });
  for await (const line of readline.createInterface({ input: child.stdout })) {
    const m = /^PORT=(\d+)$/.exec(line);
    if (m) return Number(m[1]);
  }
  throw new Error('the MongoDB stand-in gave no port');
}

test('a MongoDB workspace: chips, collection tree and document preview', { skip: !env.PELLMOR_MONGO_FIXTURE }, async (t) => {
  const port = await startMongoFixture(t);
  const { program, page, problems } = await openMainPage(t);
  const profile = { name: '文档库', engine: 'mongodb', host: '127.0.0.1', port, dbName: 'shop', groupName: '默认' };
  assert.equal((await program.call('SaveDatabase', profile)).ok, true);
  await page.reload();
  problems.splice(0);
  await openDatabaseView(page);
  await page.locator('[data-testid="database-row"]', { hasText: '文档库' }).getByTestId('connect').click();
  await expectToast(page, /^已连接 MongoDB：/);
  assert.equal(await page.getByTestId('ws-hint').textContent(), '快捷命令可点 · 双击集合预览 · Ctrl+Enter');
  assert.equal(await sqlEditor(page).text(), 'show databases');
  const chips = page.getByTestId('chips');
  const grid = page.getByTestId('result-grid');
  assert.deepEqual(await chips.getByRole('button').allTextContents(), ['库列表', '集合列表']);
  await chips.getByRole('button', { name: '集合列表' }).click();
  await grid.locator('td', { hasText: 'orders' }).waitFor();

  const users = page.getByTestId('object-tree').locator('[data-object="users"]');
  await users.click();
  // The chip that ran is now also the latest history entry.
  assert.deepEqual(await chips.getByRole('button').allTextContents(), ['库列表', '集合列表', '预览文档', 'show collections']);
  await users.dblclick();
  await grid.locator('td', { hasText: '张三' }).waitFor();
  assert.equal(await sqlEditor(page).text(), 'users');
  assert.doesNotMatch(await page.getByTestId('result-status').textContent(), /可编辑|只读/);
  await page.getByRole('button', { name: '新建行' }).click();
  await expectToast(page, '当前引擎不支持网格新建行');
  assert.deepEqual(problems, []);
});
