// A module backup as the user takes it: export under a pass phrase into a file named in the page's
// own picker, then import it back over changed data.
import assert from 'node:assert/strict';
import { stat } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

async function passphrase(page, value, confirm) {
  await page.getByTestId('ask-passphrase').fill(value);
  if (confirm) await page.getByTestId('ask-passphrase-confirm').fill(value);
  await page.getByTestId('ask-ok').click();
}

async function pickPath(page, file) {
  const picker = dialog(page, 'file-picker');
  await picker.waitFor();
  await picker.getByTestId('picker-typed').fill(file);
  await picker.getByTestId('picker-ok').click();
  await picker.waitFor({ state: 'detached' });
}

test('notes are backed up and restored through the pass phrase and picker dialogs', async (t) => {
  const { program, page } = await openMainPage(t);
  assert.equal((await program.call('SaveNote', { id: 0, name: '周报', content: '<p>本周</p>', groupName: '工作' })).ok, true);
  await page.locator('[data-view="notes"]').click();

  await page.getByTestId('backup-export').click();
  await passphrase(page, 'pass-1234', true);
  const chosen = path.join(program.dir, 'notes-backup');
  await pickPath(page, chosen);
  await expectToast(page, `已导出加密备份：${chosen}.pbak`);
  assert.ok((await stat(`${chosen}.pbak`)).size > 50);

  assert.equal((await program.call('SaveNote', { id: 0, name: '草稿' })).ok, true);
  await page.getByTestId('backup-import').click();
  await page.getByTestId('ask-ok').click();
  await passphrase(page, 'wrong-pass', false);
  await pickPath(page, `${chosen}.pbak`);
  assert.equal(await expectToast(page, '备份口令错误或文件已损坏'), 'error');
  assert.equal((await program.call('ListNotes')).result.length, 2);

  await page.getByTestId('backup-import').click();
  await page.getByTestId('ask-ok').click();
  await passphrase(page, 'pass-1234', false);
  await pickPath(page, `${chosen}.pbak`);
  await expectToast(page, '已导入 记事本：1 条（本模块原有数据已替换）');
  const notes = (await program.call('ListNotes')).result;
  assert.deepEqual(
    notes.map((n) => [n.groupName, n.name]),
    [['工作', '周报']],
  );
});
