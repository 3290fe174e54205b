// The search over every module (Ctrl+K): found by pinyin initials, opened with the keyboard alone.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { ok } from './lib/launcher.mjs';
import { dialog, openMainPage } from './lib/page.mjs';

/** Opens the search with Ctrl+K and types the query; answers the results. */
async function search(page, query) {
  await page.keyboard.press('Control+k');
  const input = page.getByTestId('palette-input');
  await waitForValue(() => input.evaluate((el) => el === document.activeElement), true);
  await page.keyboard.type(query);
  return page.getByTestId('palette-item');
}

/** Waits until the results show these titles, in this order. */
async function expectTitles(items, wanted) {
  const read = () => items.evaluateAll((list) => list.map((el) => el.querySelector('.palette-title')?.textContent));
  await waitForValue(async () => JSON.stringify(await read()), JSON.stringify(wanted));
}

test('finds a host and a note by pinyin initials and opens them with the keyboard', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  const hostId = await ok(program, 'SaveConnection', { name: '生产数据库主机', type: 'ssh', host: '10.3.0.15', port: 22, username: 'root' });
  await ok(program, 'SaveConnection', { name: 'web-01', type: 'ssh', host: '192.168.1.10', port: 22, username: 'root', groupName: '前端' });
  await ok(program, 'SaveNote', { name: '数据库备份手册', content: '<p>每周日凌晨全量备份</p>', groupName: '默认', color: 'blue', remark: '' });
  await ok(program, 'SaveFavorite', { name: '查看磁盘', content: 'df -h', groupName: '默认', remark: '' });
  await page.reload();
  await waitForValue(() => page.locator('[data-count="notes"]').textContent(), '1');

  // The note's title starts with 数据库 (a prefix); the host holds it inside its name (initials).
  let items = await search(page, 'sjk');
  await expectTitles(items, ['数据库备份手册', '生产数据库主机']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+Enter');
  await page.getByTestId('palette').waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('view-title').textContent(), '远程');
  const row = page.locator(`[data-testid="remote-row"][data-id="${hostId}"]`);
  await waitForValue(() => row.evaluate((el) => el === document.activeElement && el.classList.contains('selected')), true);

  // Addresses are found as typed; Escape closes and gives the focus back.
  items = await search(page, '10.3');
  await expectTitles(items, ['生产数据库主机']);
  await page.keyboard.press('Escape');
  await page.getByTestId('palette').waitFor({ state: 'detached' });
  assert.equal(await row.evaluate((el) => el === document.activeElement), true);

  // Enter opens the note in its editor, from full pinyin as well.
  items = await search(page, 'shujukubeifen');
  await expectTitles(items, ['数据库备份手册']);
  await page.keyboard.press('Enter');
  await waitForValue(() => dialog(page, 'note-edit').locator('.dialog-title').textContent(), '编辑 · 数据库备份手册');
  assert.equal(await page.getByTestId('view-title').textContent(), '记事本');
  await page.keyboard.press('Escape');
  await dialog(page, 'note-edit').waitFor({ state: 'detached' });

  // With nothing typed the recent picks are offered, the latest first.
  items = await search(page, '');
  await expectTitles(items, ['数据库备份手册', '生产数据库主机']);
  await page.keyboard.press('Escape');
  assert.deepEqual(problems, []);
});

test('the search is closed and cannot open while the program is locked', async (t) => {
  const { program, page } = await openMainPage(t);
  await ok(program, 'SaveSettings', { theme: 'light', appPassword: 'abcd', lockIdleMinutes: 0, rdpLaunchMode: 'legacy' });
  await page.getByTestId('open-palette').click();
  await page.getByTestId('palette-input').waitFor();
  await ok(program, 'LockAndMaybeTray');
  await page.getByTestId('lock-overlay').waitFor();
  assert.equal(await page.getByTestId('palette').count(), 0);
  await page.keyboard.press('Control+k');
  await page.getByTestId('lock-password').press('Control+k');
  assert.equal(await page.getByTestId('palette').count(), 0);

  await page.getByTestId('lock-password').fill('abcd');
  await page.getByTestId('lock-password').press('Enter');
  await page.getByTestId('lock-overlay').waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('palette').count(), 0, 'nothing asked for while locked opens after');
  await page.keyboard.press('Control+k');
  await page.getByTestId('palette-input').waitFor();
});

test("Shift+Enter on a launcher item opens the launcher page on the item's group with its tile focused", async (t) => {
  const { program, page } = await openMainPage(t);
  const group = await ok(program, 'SaveLauncherGroup', { id: 0, name: '备用', sort: 0 });
  const exe = path.join(program.dir, 'bin');
  await mkdir(exe);
  await writeFile(path.join(exe, 'clean.sh'), '#!/bin/sh\n', { mode: 0o755 });
  const id = await ok(program, 'SaveLauncherItem', { id: 0, groupId: group, title: '日志清理工具', path: path.join(exe, 'clean.sh'), args: '', workDir: '', iconCache: '', sort: 0 });

  const items = await search(page, 'rzql');
  await expectTitles(items, ['日志清理工具']);
  await page.keyboard.press('Shift+Enter');
  await waitForValue(() => page.getByTestId('view-title').textContent(), '启动器');
  await waitForValue(() => page.locator('.lp-group.active').textContent().then((s) => s.trim()), '备用');
  await waitForValue(() => page.locator(`.lp-tile[data-item="${id}"]`).evaluate((el) => el === document.activeElement), true);
});

test('Enter on a picture opens it in the viewer from another page', async (t) => {
  const { page } = await openMainPage(t);
  await page.locator('[data-view="gallery"]').click();
  const png = Buffer.from(
    await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(32, 20);
      canvas.getContext('2d').fillRect(0, 0, 32, 20);
      return [...new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer())];
    }),
  );
  await page.getByTestId('upload-input').setInputFiles([
    { name: '机房拓扑.png', mimeType: 'image/png', buffer: png },
    { name: '工位.png', mimeType: 'image/png', buffer: png },
  ]);
  await waitForValue(() => page.getByTestId('picture-card').count(), 2);
  await page.locator('[data-view="remote"]').click();

  const items = await search(page, 'jftp');
  await expectTitles(items, ['机房拓扑']);
  await page.keyboard.press('Enter');
  const caption = page.getByTestId('viewer-caption');
  await waitForValue(async () => (await caption.textContent()).replace(/\s+/g, ' ').trim().split(' · ')[0], '机房拓扑');
  assert.equal(await page.getByTestId('view-title').textContent(), '图库');
});
