// Dialogs, menus and rows as a keyboard and mouse user meets them: nothing typed is lost to a
// stray click, a cancelled question or a late answer; the focus stays where the work is.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { access, chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { waitForValue } from './lib/browser.mjs';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

/** The data-testid of the focused element and whether it lies inside the named dialog. */
const focused = (page, name) =>
  page.evaluate((n) => {
    const el = document.activeElement;
    return { testid: el?.dataset.testid ?? el?.tagName, inside: !!el?.closest(`[data-dialog="${n}"]`) };
  }, name);

test('a form with edits is closed only on purpose: backdrop keeps it, Escape and × ask first', async (t) => {
  const { page, problems } = await openMainPage(t);
  const d = dialog(page, 'remote-edit');
  const ask = dialog(page, 'ask');

  await page.getByTestId('new').click();
  await d.waitFor();
  assert.equal((await focused(page, 'remote-edit')).testid, 'f-name');
  await page.keyboard.type('web-09');

  // A click beside the card keeps the form and what was typed.
  await page.mouse.click(8, 400);
  assert.equal(await d.isVisible(), true);
  assert.equal(await d.getByTestId('f-name').inputValue(), 'web-09');

  // Escape asks, with the focus on the answer; Escape again goes back to the form.
  await page.keyboard.press('Escape');
  await ask.getByText('有未保存的修改，确定放弃吗？').waitFor();
  assert.equal((await focused(page, 'ask')).testid, 'ask-ok');
  await page.keyboard.press('Escape');
  await ask.waitFor({ state: 'detached' });
  assert.equal(await d.getByTestId('f-name').inputValue(), 'web-09');
  assert.equal((await focused(page, 'remote-edit')).inside, true);

  // × asks too; 继续编辑 keeps the form.
  await d.getByTestId('dialog-close').click();
  await ask.getByRole('button', { name: '继续编辑' }).click();
  await ask.waitFor({ state: 'detached' });
  assert.equal(await d.getByTestId('f-name').inputValue(), 'web-09');

  // Tab goes round the dialog and never reaches the page behind it.
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press(i % 7 === 6 ? 'Shift+Tab' : 'Tab');
    assert.equal((await focused(page, 'remote-edit')).inside, true, `Tab ${i} left the dialog`);
  }

  // Enter confirms the question: the edits are dropped.
  await page.keyboard.press('Escape');
  await ask.waitFor();
  await page.keyboard.press('Enter');
  await d.waitFor({ state: 'detached' });

  // An untouched form closes at once, by Escape or by the backdrop.
  await page.getByTestId('new').click();
  await d.waitFor();
  await page.keyboard.press('Escape');
  await d.waitFor({ state: 'detached' });
  assert.equal(await ask.count(), 0);
  await page.getByTestId('new').click();
  await page.mouse.click(8, 400);
  await d.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});

test('delete: a cancelled question returns to the edits; the row menu deletes by name', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  for (const name of ['web-09', 'db-01']) {
    await program.call('SaveConnection', { name, type: 'ssh', host: '10.0.0.9', port: 22, username: 'root', groupName: '默认' });
  }
  await page.reload();
  problems.splice(0);
  const row = (name) => page.locator('[data-testid="remote-row"]', { hasText: name });
  await row('web-09').waitFor();
  const d = dialog(page, 'remote-edit');
  const ask = dialog(page, 'ask');

  await row('web-09').getByRole('button', { name: '编辑' }).click();
  await d.getByTestId('f-remark').fill('改过的备注');
  await d.getByRole('button', { name: '删除' }).click();
  assert.equal((await ask.getByTestId('ask-text').textContent()).trim(), '确认删除远程「web-09」？');
  await ask.getByTestId('ask-cancel').click();
  await ask.waitFor({ state: 'detached' });
  assert.equal(await d.getByTestId('f-remark').inputValue(), '改过的备注');

  await d.getByRole('button', { name: '删除' }).click();
  await ask.getByTestId('ask-ok').click();
  await expectToast(page, '已删除');
  await d.waitFor({ state: 'detached' });
  await row('web-09').waitFor({ state: 'detached' });

  // From the row menu, which Escape closes.
  await row('db-01').click({ button: 'right' });
  const menu = page.getByTestId('context-menu');
  await menu.waitFor();
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  await row('db-01').click({ button: 'right' });
  await page.getByRole('menuitem', { name: '删除' }).click();
  assert.equal((await ask.getByTestId('ask-text').textContent()).trim(), '确认删除远程「db-01」？');
  await page.keyboard.press('Enter');
  await expectToast(page, '已删除');
  await page.getByText('暂无远程').waitFor();
  assert.deepEqual(problems, []);
});

test('keyboard: rows take the focus, the menu key opens their menu, Ctrl+B stays in the note editor', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  await program.call('SaveFavorite', { name: '看磁盘', content: 'df -h', groupName: '默认' });
  await program.call('SaveFavorite', { name: '看内存', content: 'free -m', groupName: '默认' });
  await page.locator('[data-view="commands"]').click();
  const rows = page.locator('[data-testid="commands-row"]');
  await rows.nth(1).waitFor();

  await rows.first().focus();
  await page.keyboard.press('ArrowDown');
  const second = await rows.nth(1).textContent();
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'commands-row');
  assert.ok(second.includes(await page.evaluate(() => document.activeElement.querySelector('td').textContent)));
  await page.keyboard.press('Shift+F10');
  await page.getByTestId('context-menu').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'menuitem');
  await page.keyboard.press('Escape');
  await page.getByTestId('context-menu').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'commands-row');
  await page.keyboard.press('Enter');
  await dialog(page, 'command-edit').waitFor();
  await page.keyboard.press('Escape');
  await dialog(page, 'command-edit').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'commands-row');

  // Ctrl+B on the page folds the sidebar; in the note editor it only bolds.
  const folded = () => page.evaluate(() => localStorage.getItem('tg.sidebarHidden'));
  await page.locator('[data-view="notes"]').click();
  await page.locator('body').click({ position: { x: 600, y: 700 } });
  await page.keyboard.press('Control+B');
  await waitForValue(folded, '1');
  await page.keyboard.press('Control+B');
  await waitForValue(folded, '0');
  await page.getByTestId('new').click();
  const note = dialog(page, 'note-edit');
  await page.getByTestId('note-editor').locator('.tiptap').click();
  await page.keyboard.press('Control+B');
  await page.keyboard.type('粗体');
  assert.equal(await page.getByTestId('note-editor').locator('strong').textContent(), '粗体');
  assert.equal(await folded(), '0');
  assert.equal(await note.isVisible(), true);
  assert.deepEqual(problems, []);
});

test('a search without match says so and clears; the new-group prompt refuses empty and taken names', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  await program.call('SaveConnection', { name: 'web-09', type: 'ssh', host: '10.0.0.9', port: 22, username: 'root', groupName: '默认' });
  await page.reload();
  problems.splice(0);
  await page.locator('[data-testid="remote-row"]').waitFor();

  await page.getByTestId('search').fill('xxx');
  await page.getByText('没有匹配「xxx」的远程').waitFor();
  assert.equal(await page.getByText('暂无远程').count(), 0);
  await page.getByTestId('clear-search').click();
  await page.locator('[data-testid="remote-row"]').waitFor();
  assert.equal(await page.getByTestId('search').inputValue(), '');

  const ask = dialog(page, 'ask');
  const input = page.getByTestId('ask-input');
  await page.getByTestId('group-add').click();
  await ask.waitFor();
  // The preset is selected: typing replaces it.
  await page.keyboard.type('生产环境');
  assert.equal(await input.inputValue(), '生产环境');
  await page.keyboard.press('Enter');
  await expectToast(page, '已新建分组，保存时可直接选择');

  await page.getByTestId('group-add').click();
  await input.fill('生产环境');
  await page.keyboard.press('Enter');
  assert.equal((await ask.getByTestId('ask-error').textContent()).trim(), '分组「生产环境」已存在');
  await input.fill('  ');
  await page.getByTestId('ask-ok').click();
  assert.equal((await ask.getByTestId('ask-error').textContent()).trim(), '请填写分组名称');
  assert.equal(await ask.isVisible(), true);
  await page.keyboard.press('Escape');
  await ask.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});

/** A tracepath that answers only once the test lets it, so the tool is slow for exactly as long as needed. */
async function slowTracepath(t) {
  const base = process.env.PELLMOR_TEST_TMP || os.tmpdir();
  await mkdir(base, { recursive: true });
  const dir = await mkdtemp(path.join(base, 'pellmor-slow-tool-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const gate = path.join(dir, 'go');
  const started = path.join(dir, 'started');
  await writeFile(
    path.join(dir, 'tracepath'),
    `#!/bin/sh\n: > '${started}'\nwhile [ ! -e '${gate}' ]; do sleep 0.1; done\necho ' 1:  10.0.0.1  0.5ms'\necho '     Resume: pmtu 1500'\n`,
  );
  await chmod(path.join(dir, 'tracepath'), 0o755);
  return { dir, started, release: () => writeFile(gate, '') };
}

async function exists(file) {
  return access(file).then(
    () => true,
    () => false,
  );
}

test('a slow tool finishing while a note is typed leaves the note alone and shows its result after', async (t) => {
  const tool = await slowTracepath(t);
  const { page, problems } = await openMainPage(t, { env: { PATH: `${tool.dir}:${process.env.PATH}` } });

  await page.locator('[data-view="tools"]').click();
  await page.locator('[data-tool="tracert"]').click();
  await waitForValue(() => exists(tool.started), true);

  await page.locator('[data-view="notes"]').click();
  await page.getByTestId('new').click();
  const note = dialog(page, 'note-edit');
  await page.getByTestId('f-title').fill('巡检记录');
  await page.getByTestId('note-editor').locator('.tiptap').click();
  await page.keyboard.type('第一台正常');

  await tool.release();
  await expectToast(page, /「路由追踪」已完成，关闭当前对话框后显示/);
  assert.equal(await note.isVisible(), true);
  assert.equal(await dialog(page, 'tool-result').count(), 0);
  await page.keyboard.type('，第二台');
  assert.equal(await page.getByTestId('f-title').inputValue(), '巡检记录');
  assert.equal(await page.getByTestId('note-editor').locator('.tiptap').textContent(), '第一台正常，第二台');

  // Saving the note closes it; the waiting result opens then.
  await page.getByTestId('f-save').click();
  const result = dialog(page, 'tool-result');
  await result.waitFor();
  assert.match(await page.getByTestId('tool-output').textContent(), /10\.0\.0\.1/);
  await page.locator('[data-testid="notes-row"]', { hasText: '巡检记录' }).waitFor();
  await page.keyboard.press('Escape');
  await result.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});
