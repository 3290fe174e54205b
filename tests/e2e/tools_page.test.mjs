// The tools page against a system whose PATH holds only a fake "ip" and a fake terminal, so the
// listed tools and their output are known.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

async function fakeBin(t) {
  const base = process.env.PELLMOR_TEST_TMP || os.tmpdir();
  await mkdir(base, { recursive: true });
  const dir = await mkdtemp(path.join(base, 'pellmor-tools-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const script = async (name, body) => {
    await writeFile(path.join(dir, name), `#!/bin/sh\n${body}\n`);
    await chmod(path.join(dir, name), 0o755);
  };
  await script('ip', 'echo "1: lo: <LOOPBACK,UP>"; echo "    inet 127.0.0.1/8 scope host lo"; echo "args: $*"');
  await script('xterm', 'exit 0');
  return dir;
}

test('tools are grouped in page order; captured output opens the result dialog', async (t) => {
  const bin = await fakeBin(t);
  const { page, problems } = await openMainPage(t, { env: { PATH: bin } });
  await page.locator('[data-view="tools"]').click();

  const sections = page.locator('.tool-section');
  await sections.first().waitFor();
  assert.deepEqual(await page.locator('.tool-section-title').allTextContents(), ['网络', '终端']);
  const cards = (section) => section.locator('.tool-card').evaluateAll((els) => els.map((e) => e.textContent.trim()));
  assert.deepEqual(await cards(sections.nth(0)), ['查看 IP 配置', '路由表', 'ARP 表']);
  assert.deepEqual(await cards(sections.nth(1)), ['命令提示符']);

  await page.locator('[data-tool="ipconfig"]').click();
  const result = dialog(page, 'tool-result');
  await result.waitFor();
  await expectToast(page, '完成');
  assert.equal((await result.locator('.dialog-title').textContent()).trim(), '查看 IP 配置');
  assert.equal(
    await page.getByTestId('tool-output').textContent(),
    '1: lo: <LOOPBACK,UP>\n    inet 127.0.0.1/8 scope host lo\nargs: addr',
  );
  await page.screenshot({ path: path.join(process.env.PELLMOR_TEST_TMP || os.tmpdir(), 'tools-page.png') });
  await result.getByRole('button', { name: '关闭' }).last().click();
  await result.waitFor({ state: 'hidden' });

  await page.locator('[data-tool="cmd"]').click();
  await expectToast(page, '已打开: 命令提示符');
  assert.deepEqual(problems, []);
});
