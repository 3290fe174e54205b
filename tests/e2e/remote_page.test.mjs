// The remote hosts page and the group bar as a user works with them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

const rowNames = (page) => page.locator('[data-testid="remote-row"] [data-testid="name"]').allTextContents();

async function newHost(page, { name, type, host, port }) {
  await page.getByTestId('new').click();
  const d = dialog(page, 'remote-edit');
  await d.getByTestId('f-type').selectOption(type);
  await d.getByTestId('f-name').fill(name);
  if (host) await d.getByTestId('f-host').fill(host);
  if (port !== undefined) await d.getByTestId('f-port').fill(String(port));
  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');
}

test('create, edit, move, ping and check all hosts', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  const port = new URL(program.origin).port;

  await page.getByText('暂无远程').waitFor();
  await page.getByTestId('check-all').click();
  await expectToast(page, '暂无远程');

  // A new host starts as remote desktop; switching to SSH brings its port and user.
  await page.getByTestId('new').click();
  const d = dialog(page, 'remote-edit');
  assert.equal(await d.locator('.dialog-title').textContent(), '新建远程');
  assert.equal(await d.getByTestId('f-type').inputValue(), 'rdp');
  assert.equal(await d.getByTestId('f-port').inputValue(), '3389');
  assert.equal(await d.getByTestId('f-user').inputValue(), 'Administrator');
  await d.getByTestId('f-type').selectOption('ssh');
  assert.equal(await d.getByTestId('f-port').inputValue(), '22');
  assert.equal(await d.getByTestId('f-user').inputValue(), 'root');
  await d.getByTestId('f-name').fill('web-1');
  await d.getByTestId('f-save').click();
  assert.equal(await expectToast(page, '请填写名称和主机'), 'error');
  await d.getByTestId('f-host').fill('127.0.0.1');
  await d.getByTestId('f-port').fill(port);
  await d.getByTestId('f-password').fill('web-pw');
  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');

  // Serial saves port 0 whatever the field held.
  await newHost(page, { name: 'console', type: 'serial' });
  await newHost(page, { name: 'db-1', type: 'ssh', host: '127.0.0.1', port: 1 });
  const saved = (await program.call('ListConnections')).result;
  assert.equal(saved.find((c) => c.name === 'console').port, 0);
  assert.equal(saved.find((c) => c.name === 'console').host, '/dev/ttyUSB0');
  // The list leaves the passwords sealed.
  assert.equal(saved.some((c) => 'password' in c), false);
  assert.equal(saved.find((c) => c.name === 'web-1').hasPassword, true);
  assert.deepEqual(await rowNames(page), ['web-1', 'console', 'db-1']);
  assert.equal(await page.getByTestId('row-count').textContent(), '共 3 条');
  assert.equal(await page.locator('[data-count="remote"]').textContent(), '3');

  // Edit keeps the record and shows the new remark.
  const web = page.locator('[data-testid="remote-row"]', { hasText: 'web-1' });
  await web.getByRole('button', { name: '编辑' }).click();
  assert.equal(await d.locator('.dialog-title').textContent(), '编辑 · web-1');
  // The password is read with the record and survives the edit.
  await waitForValue(() => d.getByTestId('f-password').inputValue(), 'web-pw');
  await d.getByTestId('f-remark').fill('  主站  ');
  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');
  await web.getByText('主站').waitFor();
  const webId = saved.find((c) => c.name === 'web-1').id;
  assert.equal((await program.call('GetConnection', webId)).result.password, 'web-pw');

  await web.getByTestId('row-more').click();
  await page.getByRole('menuitem', { name: '下移' }).click();
  await waitForValue(async () => (await rowNames(page)).join(','), 'console,web-1,db-1');

  // Search filters after the debounce; the count follows.
  await page.getByTestId('search').fill('DB-');
  await waitForValue(async () => (await rowNames(page)).join(','), 'db-1');
  await page.getByTestId('search').fill('');
  await waitForValue(async () => (await rowNames(page)).length, 3);

  await web.getByTestId('row-more').click();
  await page.getByRole('menuitem', { name: '检测在线（Ping）' }).click();
  await expectToast(page, /^在线 \d+ms$/);
  await page.getByTestId('check-all').click();
  await expectToast(page, '在线 1/3');
  assert.equal(await page.getByTestId('reach-hint').textContent(), '检测完成：在线 1/3');
  assert.match(await web.getByTestId('status').textContent(), /^在线 \d+ms$/);

  // The row menu copies the share text.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await web.click({ button: 'right' });
  await page.getByRole('menuitem', { name: '复制 全部信息（分享用）' }).click();
  await expectToast(page, '已复制');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied, `【远程】web-1\n类型：SSH\n地址：127.0.0.1:${port}\n用户：root\n备注：主站\n来自：Pellmor`);

  // Delete from the dialog after confirming.
  await page.locator('[data-testid="remote-row"]', { hasText: 'console' }).getByRole('button', { name: '编辑' }).click();
  await d.getByRole('button', { name: '删除' }).click();
  await dialog(page, 'ask').getByText('确认删除远程「console」？').waitFor();
  await page.getByTestId('ask-ok').click();
  await expectToast(page, '已删除');
  assert.deepEqual(await rowNames(page), ['web-1', 'db-1']);
  assert.deepEqual(problems.filter((p) => !/HTTP|unknown method/.test(p)), []);
});

test('a long list draws the hosts in view and scrolls down to the last one', async (t) => {
  const { program, page } = await openMainPage(t);
  for (let i = 0; i < 300; i++) {
    const r = await program.call('SaveConnection', { name: `h-${i}`, type: 'ssh', host: '10.0.0.1', port: 22, username: 'root', groupName: '机房' });
    assert.ok(r.ok, r.error);
  }
  await page.getByRole('button', { name: '刷新' }).click();
  await page.getByText('h-0', { exact: true }).waitFor();
  // The windowed list draws a first few rows before it has measured its card.
  await waitForValue(async () => (await rowNames(page)).length > 10, true).catch(() => {});
  const drawn = (await rowNames(page)).length;
  assert.ok(drawn > 10 && drawn < 150, `${drawn} rows drawn`);

  // A fresh start draws the hosts without first saying there are none.
  await page.addInitScript(() => {
    new MutationObserver(() => {
      if (document.querySelector('[data-testid="list-empty"]') && !document.querySelector('[data-testid="remote-row"]')) {
        window.__saidEmpty = true;
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.reload();
  await page.getByText('h-0', { exact: true }).waitFor();
  assert.equal(await page.evaluate(() => window.__saidEmpty === true), false, 'the empty state flashed');

  await page.locator('.list-card').evaluate((c) => (c.scrollTop = c.scrollHeight));
  await page.getByText('h-299', { exact: true }).waitFor();
  assert.ok(!(await rowNames(page)).includes('h-0'));
  const box = await page.getByText('h-299', { exact: true }).boundingBox();
  const card = await page.locator('.list-card').boundingBox();
  assert.ok(box && box.y + box.height <= card.y + card.height + 1, 'the last host is in view');
});

test('group bar: create, rename, move and delete groups with their messages', async (t) => {
  const { page } = await openMainPage(t);
  const chips = async () =>
    (await page.locator('[data-testid="group-bar"] .chip').evaluateAll((els) => els.map((e) => e.dataset.group))).slice(1);

  await page.getByTestId('group-left').click();
  await expectToast(page, '请先点击要调整的分组（不要选「全部」）');

  for (const name of ['运维', '测试']) {
    await page.getByTestId('group-add').click();
    assert.equal(await page.getByTestId('ask-input').inputValue(), '新分组');
    await page.getByTestId('ask-input').fill(` ${name} `);
    await page.getByTestId('ask-ok').click();
    await expectToast(page, '已新建分组，保存时可直接选择');
  }
  await waitForValue(async () => (await chips()).join(','), '默认,运维,测试');
  assert.equal(await page.locator('.chip.active').getAttribute('data-group'), '测试');

  // The default group can only be renamed (and its hosts opened).
  const openAll = ['全部连接', '全部在终端中打开'];
  await page.locator('.chip[data-group="默认"]').click({ button: 'right' });
  assert.deepEqual(await page.getByRole('menuitem').allTextContents(), ['重命名', ...openAll]);
  await page.mouse.click(5, 5);
  await page.locator('.chip[data-group="默认"]').click();
  await page.getByTestId('group-right').click();
  await expectToast(page, '「默认」分组位置固定，请选择其它分组');

  await page.locator('.chip[data-group="测试"]').click({ button: 'right' });
  assert.deepEqual(await page.getByRole('menuitem').allTextContents(), ['重命名', '前移', '后移', '删除分组', ...openAll]);
  await page.getByRole('menuitem', { name: '前移' }).click();
  await waitForValue(async () => (await chips()).join(','), '默认,测试,运维');

  await page.locator('.chip[data-group="运维"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: '重命名' }).click();
  const rename = dialog(page, 'rename-group');
  await rename.getByTestId('rename-new').fill('');
  await rename.getByTestId('rename-new').press('Enter');
  await expectToast(page, '请填写新名称');
  await rename.getByTestId('rename-new').fill('运维组');
  await rename.getByTestId('rename-new').press('Enter');
  await expectToast(page, '分组已更新');
  await waitForValue(async () => (await chips()).join(','), '默认,测试,运维组');

  await page.locator('.chip[data-group="测试"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: '删除分组' }).click();
  await dialog(page, 'ask').getByText('确认删除分组「测试」？组内条目将移到「默认」。').waitFor();
  await page.getByTestId('ask-ok').click();
  await expectToast(page, '已删除分组');
  await waitForValue(async () => (await chips()).join(','), '默认,运维组');

  // Changing the view clears the group filter.
  await page.locator('[data-view="notes"]').click();
  await page.locator('.chip[data-group="默认"]').click();
  await page.locator('[data-view="bookmarks"]').click();
  assert.equal(await page.locator('.chip.active').getAttribute('data-group'), '');
});
