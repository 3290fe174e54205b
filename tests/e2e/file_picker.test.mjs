// Without a native window the page answers the back end's file dialogs with its own picker.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

const BOOKMARKS = `<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
<DT><H3>运维</H3>
<DL><p>
<DT><A HREF="https://status.example.com/">状态页</A>
</DL><p>
</DL>`;

test('bookmarks are imported from a file chosen in the page picker', async (t) => {
  const { program, page } = await openMainPage(t);
  const file = path.join(program.dir, 'bookmarks.html');
  await writeFile(file, BOOKMARKS);
  await page.locator('[data-view="bookmarks"]').click();

  // Cancelling the picker cancels the import: nothing is shown.
  await page.getByRole('button', { name: '导入HTML' }).click();
  const picker = dialog(page, 'file-picker');
  await picker.waitFor();
  await picker.getByRole('button', { name: '取消' }).click();
  await picker.waitFor({ state: 'detached' });
  assert.equal(await page.locator('[data-testid="bookmarks-row"]').count(), 0);

  await page.getByRole('button', { name: '导入HTML' }).click();
  await picker.waitFor();
  // The picker starts at home; the folder of the test lies elsewhere and is typed.
  await waitForValue(async () => ((await picker.getByTestId('picker-folder').textContent()) ?? '') !== '', true);
  await picker.getByTestId('picker-typed').fill(program.dir);
  await picker.getByRole('button', { name: '打开文件夹' }).click();
  await picker.locator('[data-entry="bookmarks.html"]').click();
  await picker.getByTestId('picker-ok').click();
  await expectToast(page, /1/);
  await page.locator('[data-testid="bookmarks-row"]', { hasText: '状态页' }).waitFor();
  assert.equal((await program.call('ListBookmarks')).result[0].url, 'https://status.example.com/');
});

test('the picker starts the ssh import in ~/.ssh, shows hidden entries on request, filters per import and keeps errors inside', async (t) => {
  const home = await mkdtemp(path.join(os.tmpdir(), 'pellmor-home-'));
  t.after(() => rm(home, { recursive: true, force: true }));
  await mkdir(path.join(home, '.ssh'));
  await writeFile(path.join(home, '.ssh', 'config'), 'Host web\n  HostName web.example\n  User root\n');
  await writeFile(path.join(home, 'bookmarks.html'), BOOKMARKS);
  await writeFile(path.join(home, 'notes.txt'), 'x');
  const { program, page, problems } = await openMainPage(t, { env: { HOME: home } });
  const picker = dialog(page, 'file-picker');
  const entries = async () =>
    (await picker.locator('[data-entry]').evaluateAll((els) => els.map((e) => e.dataset.entry))).join(',');

  await page.getByText('暂无远程').waitFor();
  await page.getByTestId('import-menu').click();
  await page.getByRole('menuitem', { name: '导入主机：OpenSSH 配置（~/.ssh/config）' }).click();
  await dialog(page, 'ask').getByTestId('ask-ok').click();
  await waitForValue(async () => await picker.getByTestId('picker-folder').textContent(), path.join(home, '.ssh'));
  assert.equal(await picker.locator('[data-entry="config"]').getAttribute('class'), 'picker-entry chosen');

  // At home the hidden folder shows only on request.
  await picker.getByTitle('上一级').click();
  await waitForValue(entries, 'bookmarks.html,notes.txt');
  await picker.getByTestId('picker-hidden').check();
  await waitForValue(entries, '.ssh,bookmarks.html,notes.txt');

  // A typed file that is not there is said in the picker, which stays open.
  await picker.getByTestId('picker-typed').fill(path.join(home, 'missing'));
  await picker.getByTestId('picker-ok').click();
  await picker.getByTestId('picker-error').getByText(`文件不存在：${path.join(home, 'missing')}`).waitFor();
  assert.equal(await picker.isVisible(), true);

  // A double-click chooses the file.
  await picker.getByTestId('picker-typed').fill('');
  await picker.locator('[data-entry=".ssh"]').click();
  await picker.locator('[data-entry="config"]').dblclick();
  await expectToast(page, '已导入 1 台主机，跳过 0 台重复');
  await picker.waitFor({ state: 'detached' });

  // The HTML import lists HTML files first; 所有文件 shows the rest.
  await page.locator('[data-view="bookmarks"]').click();
  await page.getByRole('button', { name: '导入HTML' }).click();
  await waitForValue(entries, 'bookmarks.html');
  await picker.getByTestId('picker-filter').selectOption({ label: '所有文件（*.*）' });
  await waitForValue(entries, 'bookmarks.html,notes.txt');
  await picker.getByRole('button', { name: '取消' }).click();
  assert.equal((await program.call('ListConnections')).result.length, 1);
  assert.deepEqual(problems, []);
});
