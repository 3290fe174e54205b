// Opening a host in the user's own terminal from the error notice of a missing session-file
// program. The terminal and ssh are scripts of the test on an otherwise empty PATH.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { waitForValue } from './lib/browser.mjs';
import { expectToast, openMainPage } from './lib/page.mjs';

async function fakeDesktop(t) {
  const base = process.env.PELLMOR_TEST_TMP || os.tmpdir();
  await mkdir(base, { recursive: true });
  const dir = await mkdtemp(path.join(base, 'pellmor-terminal-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const bin = path.join(dir, 'bin');
  await mkdir(bin);
  await mkdir(path.join(dir, 'home'));
  const out = path.join(dir, 'terminal.args');
  await writeFile(path.join(bin, 'xterm'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${out}'\n`);
  await chmod(path.join(bin, 'xterm'), 0o755);
  return { dir, bin, out };
}

test('the error notice of a missing terminal program opens the host in the terminal', async (t) => {
  const desk = await fakeDesktop(t);
  const { program, page, problems } = await openMainPage(t, {
    env: { PATH: desk.bin, HOME: path.join(desk.dir, 'home'), WINEPREFIX: path.join(desk.dir, 'wine'), TERMINAL: '' },
  });
  const saved = await program.call('SaveConnection', {
    id: 0,
    name: 'web-1',
    type: 'ssh',
    host: 'web1.example',
    port: 2222,
    username: 'deploy',
    password: 'pw',
    groupName: '默认',
  });
  assert.equal(saved.ok, true, saved.error);
  await page.getByRole('button', { name: '刷新' }).click();
  const row = page.locator('[data-testid="remote-row"]', { hasText: 'web-1' });
  await row.getByRole('button', { name: '连接' }).click();
  assert.equal(await expectToast(page, '未配置 Xshell 路径（Xshell 经 Wine 运行，可在「设置」中填写）在终端中打开'), 'error');

  await page.getByTestId('toast-action').click();
  await expectToast(page, '已在终端中打开（SSH）: deploy@web1.example:2222');
  const started = () => readFile(desk.out, 'utf8').catch(() => '');
  const argv = ['-e', 'ssh', '-p', '2222', '-l', 'deploy', '--', 'web1.example'].join('\n') + '\n';
  await waitForValue(started, argv);

  // The row menu offers the same.
  await rm(desk.out);
  await row.click({ button: 'right' });
  await page.getByText('在终端中打开', { exact: true }).click();
  await waitForValue(started, argv);

  // The group menu opens every host of the group in the terminal.
  await rm(desk.out);
  await page.locator('.chip[data-group="默认"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: '全部在终端中打开' }).click();
  await expectToast(page, '已打开 1 个远程');
  await waitForValue(started, argv);
  assert.deepEqual(problems, []);
});
