// Hosts imported from another tool's file through the remote page's import menu.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

const SSH_CONFIG = `Host web "db 一" *.lan
  HostName %h.example
  User root
Host again
  HostName web.example
  User root
`;

test('an OpenSSH config is imported into the chosen group', async (t) => {
  const { program, page } = await openMainPage(t);
  const file = path.join(program.dir, 'ssh_config');
  await writeFile(file, SSH_CONFIG);
  await page.getByText('暂无远程').waitFor();

  await page.getByTestId('import-menu').click();
  assert.deepEqual(await page.getByRole('menuitem').allTextContents(), [
    '导入加密备份 .pbak',
    '导入主机：OpenSSH 配置（~/.ssh/config）',
    '导入主机：Remmina 连接文件夹',
    '导入主机：MobaXterm 会话（.mxtsessions）',
    '导入主机：mRemoteNG 连接（confCons.xml）',
    '导入主机：Xshell 会话文件夹（.xsh）',
  ]);
  await page.getByRole('menuitem', { name: '导入主机：OpenSSH 配置（~/.ssh/config）' }).click();
  const ask = dialog(page, 'ask');
  assert.equal(await ask.getByTestId('ask-input').inputValue(), '默认');
  await ask.getByTestId('ask-input').fill('从SSH导入');
  await ask.getByTestId('ask-ok').click();

  const picker = dialog(page, 'file-picker');
  await picker.waitFor();
  await waitForValue(async () => ((await picker.getByTestId('picker-folder').textContent()) ?? '') !== '', true);
  await picker.getByTestId('picker-typed').fill(program.dir);
  await picker.getByRole('button', { name: '打开文件夹' }).click();
  await picker.locator('[data-entry="ssh_config"]').click();
  await picker.getByTestId('picker-ok').click();

  // "again" reaches the same host, port and user as "web": a duplicate.
  await expectToast(page, '已导入 2 台主机，跳过 1 台重复');
  await page.locator('[data-testid="remote-row"]', { hasText: 'db 一' }).waitFor();
  const saved = (await program.call('ListConnections')).result;
  assert.deepEqual(
    saved.map((c) => [c.name, c.host, c.port, c.username, c.groupName]),
    [
      ['web', 'web.example', 22, 'root', '从SSH导入'],
      ['db 一', 'db 一.example', 22, 'root', '从SSH导入'],
    ],
  );
  await page.locator('.chip[data-group="从SSH导入"]').waitFor();
});
