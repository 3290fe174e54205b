// The main window's launcher page: groups, and tiles with their menu and drag reordering.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { ok, openLauncherPage } from './lib/launcher.mjs';
import { dialog, expectToast } from './lib/page.mjs';

const groupNames = (page) => page.locator('.lp-group').allTextContents().then((a) => a.map((s) => s.trim()));
const tileNames = (page) => page.locator('.lp-tile-name').allTextContents();
const storedGroups = async (program) => (await ok(program, 'ListLauncherGroups')).map((g) => g.name);

async function answer(page, text) {
  const ask = dialog(page, 'ask');
  await ask.waitFor();
  if (text !== null) await page.getByTestId('ask-input').fill(text);
  await page.getByTestId('ask-ok').click();
  await ask.waitFor({ state: 'detached' });
}

test('groups are created, renamed, moved, dragged and deleted', async (t) => {
  const { program, page, problems } = await openLauncherPage(t);
  assert.deepEqual(await groupNames(page), ['默认']);

  await page.getByTestId('lg-new').click();
  assert.equal(await page.getByTestId('ask-input').inputValue(), '新分组');
  await answer(page, '工具');
  await expectToast(page, '已新建分组');
  await page.getByTestId('lg-new').click();
  await answer(page, '网络');
  await waitForValue(() => groupNames(page).then((n) => n.join()), '默认,工具,网络');
  assert.equal((await page.locator('.lp-group.active').textContent()).trim(), '网络');

  await page.getByTestId('lg-rename').click();
  await answer(page, '网络工具');
  await waitForValue(() => storedGroups(program).then((n) => n.join()), '默认,工具,网络工具');

  await page.getByTestId('lg-up').click();
  await waitForValue(() => groupNames(page).then((n) => n.join()), '默认,网络工具,工具');
  await page.getByTestId('lg-up').click();
  await page.getByTestId('lg-up').click();
  await waitForValue(() => storedGroups(program).then((n) => n.join()), '网络工具,默认,工具');

  await page.locator('.lp-group', { hasText: '工具' }).last().dragTo(page.locator('.lp-group', { hasText: '网络工具' }));
  await waitForValue(() => storedGroups(program).then((n) => n.join()), '工具,网络工具,默认');

  await page.locator('.lp-group', { hasText: '默认' }).click();
  await page.getByTestId('lg-delete').click();
  assert.equal(await dialog(page, 'ask').locator('.ask-text').textContent(), '确认删除该分组？组内程序将移到其它分组。');
  await answer(page, null);
  await waitForValue(() => groupNames(page).then((n) => n.join()), '工具,网络工具');
  assert.equal((await page.locator('.lp-group.active').textContent()).trim(), '工具');
  assert.deepEqual(problems, []);
});

test('tiles: add, edit, menu, move to another group and drag reorder', async (t) => {
  const { program, page, problems } = await openLauncherPage(t);
  const [first] = await ok(program, 'ListLauncherGroups');
  const other = await ok(program, 'SaveLauncherGroup', { id: 0, name: '备用', sort: 0 });
  const exe = path.join(program.dir, 'bin');
  await mkdir(exe);
  for (const name of ['a.sh', 'b.sh', 'c.sh']) await writeFile(path.join(exe, name), '#!/bin/sh\n', { mode: 0o755 });

  assert.match(await page.locator('.lp-empty').textContent(), /暂无程序\s*点击添加或拖入程序 \/ 快捷方式/);
  await page.getByTestId('launcher-empty-add').click();
  const form = dialog(page, 'launcher-item');
  await form.waitFor();
  assert.equal(await form.locator('.dialog-title').textContent(), '添加程序');
  await page.getByTestId('li-save').click();
  assert.equal(await expectToast(page, '请填写名称'), 'error');
  await page.getByTestId('li-title').fill('甲');
  await page.getByTestId('li-save').click();
  assert.equal(await expectToast(page, '请填写路径'), 'error');
  await page.getByTestId('li-path').fill(path.join(exe, 'a.sh'));
  await page.getByTestId('li-args').fill('  --x  ');
  await page.getByTestId('li-args').press('Enter');
  await expectToast(page, '已保存');
  for (const [title, file] of [['乙', 'b.sh'], ['丙', 'c.sh']]) {
    await ok(program, 'SaveLauncherItem', { id: 0, groupId: first.id, title, path: path.join(exe, file), args: '', workDir: '', iconCache: '', sort: 0 });
  }
  await waitForValue(() => tileNames(page).then((n) => n.join()), '甲,乙,丙');
  assert.equal(await page.getByTestId('row-count').textContent(), '共 3 条');
  const stored = async () => (await ok(program, 'ListLauncherItems', first.id)).map((i) => i.title).join();
  assert.equal((await ok(program, 'ListLauncherItems', first.id))[0].args, '--x');

  // Edit through the menu.
  const tile = (name) => page.locator('.lp-tile', { hasText: name });
  await tile('甲').click({ button: 'right' });
  const menu = page.getByTestId('context-menu');
  assert.deepEqual(
    (await menu.getByRole('menuitem').allTextContents()).map((s) => s.trim()),
    ['启动', '管理员运行', '编辑', '打开所在目录', '移到分组 ▸', '删除'],
  );
  await menu.getByRole('menuitem', { name: '编辑' }).click();
  await form.waitFor();
  assert.equal(await form.locator('.dialog-title').textContent(), '编辑程序');
  assert.equal(await page.getByTestId('li-title').inputValue(), '甲');
  await page.getByTestId('li-title').fill('甲一');
  await page.getByTestId('li-save').click();
  await waitForValue(() => tileNames(page).then((n) => n.join()), '甲一,乙,丙');

  // Drag reorder: the dragged tile takes the target's place.
  await tile('丙').dragTo(tile('甲一'));
  await waitForValue(stored, '丙,甲一,乙');
  await waitForValue(() => tileNames(page).then((n) => n.join()), '丙,甲一,乙');

  // The edit dialog keeps the cached icon while the path stays and drops it with a new path.
  const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const itemNamed = async (title) => (await ok(program, 'ListLauncherItems', 0)).find((i) => i.title === title);
  await ok(program, 'SaveLauncherItem', { ...(await itemNamed('乙')), iconCache: png });
  await tile('乙').locator('img.tile-icon').waitFor();
  const editThrough = async (field, value) => {
    await tile('乙').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: '编辑' }).click();
    await form.waitFor();
    await page.getByTestId(field).fill(value);
    await page.getByTestId('li-save').click();
    await form.waitFor({ state: 'detached' });
  };
  await editThrough('li-args', '-v');
  await waitForValue(async () => (await itemNamed('乙')).args, '-v');
  assert.equal((await itemNamed('乙')).iconCache, png);
  await editThrough('li-path', path.join(exe, 'c.sh'));
  await waitForValue(async () => (await itemNamed('乙')).path.endsWith('c.sh'), true);
  assert.notEqual((await itemNamed('乙')).iconCache, png);

  // Move through the submenu, and by dragging onto a group.
  await tile('乙').click({ button: 'right' });
  await menu.getByRole('menuitem', { name: '移到分组 ▸' }).click();
  await menu.getByRole('menuitem', { name: '备用' }).click();
  await expectToast(page, '已移到「备用」');
  await tile('甲一').dragTo(page.locator('.lp-group', { hasText: '备用' }));
  await expectToast(page, '已移到「备用」');
  await waitForValue(stored, '丙');
  // Both arrive with the same end-of-group sort; ties go by id.
  assert.deepEqual((await ok(program, 'ListLauncherItems', other)).map((i) => i.title), ['甲一', '乙']);

  await tile('丙').click({ button: 'right' });
  await menu.getByRole('menuitem', { name: '删除' }).click();
  await answer(page, null);
  await page.locator('.lp-empty').waitFor();
  await page.locator('.lp-group', { hasText: '备用' }).click();
  await waitForValue(() => tileNames(page).then((n) => n.join()), '甲一,乙');
  assert.deepEqual(problems, []);
});
