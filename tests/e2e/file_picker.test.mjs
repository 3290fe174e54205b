// Without a native window the page answers the back end's file dialogs with its own picker.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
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
