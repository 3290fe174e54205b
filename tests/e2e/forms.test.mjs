// Typed input is checked in the form: a wrong port or an overlong name is named under its field
// and nothing is saved until it is corrected.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

test('a host with a bad port or an overlong name is refused in the form, then saved once corrected', async (t) => {
  const { page, problems } = await openMainPage(t, { width: 960, height: 600 });
  const d = dialog(page, 'remote-edit');
  const errors = d.getByTestId('field-error');

  await page.getByTestId('new').click();
  await d.getByTestId('f-type').selectOption('ssh');
  await d.getByTestId('f-name').fill('web-09');
  await d.getByTestId('f-host').fill('10.0.0.9');
  for (const port of ['70000', 'abc', '0']) {
    await d.getByTestId('f-port').fill(port);
    assert.deepEqual(await errors.allTextContents(), ['端口须为 1–65535 的整数，留空则用默认端口']);
    await d.getByTestId('f-save').click();
    assert.equal(await d.isVisible(), true, `port ${port} closed the form`);
  }
  await d.getByTestId('f-port').fill('');
  await d.getByTestId('f-name').fill('长'.repeat(5000));
  assert.deepEqual(await errors.allTextContents(), ['名称过长（最多 200 个字符）']);
  await d.getByTestId('f-save').click();
  assert.equal(await d.isVisible(), true);
  // The title stays one line, with × on screen.
  const close = await d.getByTestId('dialog-close').boundingBox();
  assert.ok(close && close.y >= 0 && close.y < 600, JSON.stringify(close));
  assert.equal(await page.evaluate(() => window.scrollY), 0);

  await d.getByTestId('f-name').fill('web-09');
  assert.equal(await errors.count(), 0);
  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');
  await d.waitFor({ state: 'detached' });
  // An empty port is the type's default.
  await page.getByText('10.0.0.9:22').waitFor();
  assert.deepEqual(problems, []);
});

test('a database profile and a note say what is wrong under the field', async (t) => {
  const { page, problems } = await openMainPage(t);
  await page.locator('[data-view="database"]').click();
  const d = dialog(page, 'database-edit');
  await page.getByTestId('new').click();
  await d.getByTestId('f-name').fill('pg');
  await d.getByTestId('f-host').fill('127.0.0.1');
  await d.getByTestId('f-port').fill('65536');
  await d.getByTestId('field-error').getByText('端口须为 1–65535 的整数，留空则用默认端口').waitFor();
  await d.getByTestId('f-save').click();
  assert.equal(await d.isVisible(), true);
  await d.getByTestId('f-port').fill('5433');
  await d.getByTestId('f-save').click();
  await d.waitFor({ state: 'detached' });
  await page.getByText('127.0.0.1:5433').waitFor();

  await page.locator('[data-view="notes"]').click();
  const n = dialog(page, 'note-edit');
  await page.getByTestId('new').click();
  await n.getByTestId('f-title').fill('x'.repeat(201));
  await n.getByTestId('field-error').getByText('名称过长（最多 200 个字符）').waitFor();
  await n.getByTestId('f-save').click();
  assert.equal(await n.isVisible(), true);
  await n.getByTestId('f-title').fill('x'.repeat(200));
  assert.equal(await n.getByTestId('field-error').count(), 0);
  await n.getByTestId('f-save').click();
  await n.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});
