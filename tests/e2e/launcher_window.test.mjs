// The launcher window's page against the launcher process of a fresh program: tiles from its
// data, search with pinyin initials, skins and themes, the tile menu and launching.
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { launchBrowser, waitForValue, watchProblems } from './lib/browser.mjs';
import { ok } from './lib/launcher.mjs';
import { expectToast } from './lib/page.mjs';
import { delay, startProgram } from './lib/program.mjs';

const SHOTS = process.env.PELLMOR_TEST_TMP || os.tmpdir();

/** Two groups of tiles; the programs are scripts of the test that leave a marker file. */
async function fill(program) {
  // The store opens while the bridge already answers.
  await waitForValue(async () => (await program.call('ListLauncherGroups')).ok, true);
  const [first] = await ok(program, 'ListLauncherGroups');
  await ok(program, 'SaveLauncherGroup', { id: first.id, name: '常用', sort: 0 });
  const tools = await ok(program, 'SaveLauncherGroup', { id: 0, name: '工具', sort: 0 });
  const bin = path.join(program.dir, 'bin');
  await mkdir(bin);
  const script = async (name) => {
    const file = path.join(bin, name);
    await writeFile(file, `#!/bin/sh\necho "$@" >> "${file}.ran"\n`);
    await chmod(file, 0o755);
    return file;
  };
  const ids = {};
  const add = async (group, title, file) => {
    ids[title] = await ok(program, 'SaveLauncherItem', {
      id: 0, groupId: group, title, path: file, args: '--go', workDir: '', iconCache: '', sort: 0,
    });
  };
  await add(first.id, '远程桌面', await script('remote.sh'));
  await add(first.id, '记事本', await script('memo.sh'));
  await add(tools, '网络诊断', await script('net.sh'));
  await add(tools, 'Notepad++', await script('notepad.sh'));
  return { groups: { first: first.id, tools }, ids, bin };
}

async function openLauncher(t) {
  const program = await startProgram({ args: ['--launcher'] });
  let browser;
  t.after(async () => {
    await browser?.close();
    await program.stop();
  });
  const data = await fill(program);
  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 560, height: 380 } });
  const problems = await watchProblems(page);
  await page.goto(program.url);
  await page.locator('.ln-tab', { hasText: '工具' }).waitFor();
  return { program, page, problems, ...data };
}

const tileTitles = (page) => page.locator('.ln-tile .ln-name').allTextContents();

test('tiles, tabs and search across groups by pinyin initials', async (t) => {
  const { program, page, problems } = await openLauncher(t);
  assert.equal(await page.title(), 'Pellmor · 启动器');
  assert.deepEqual(await page.locator('.ln-tab').allTextContents(), ['常用', '工具']);
  assert.deepEqual(await page.locator('.ln-tab.active').allTextContents(), ['常用']);
  assert.deepEqual(await tileTitles(page), ['远程桌面', '记事本']);
  // Tiles without an icon show their first letter.
  assert.equal(await page.locator('.ln-tile .tile-letter').first().textContent(), '远');

  const search = page.getByTestId('launcher-search');
  await search.fill('wlzd');
  assert.deepEqual(await tileTitles(page), ['网络诊断']);
  assert.equal(await page.locator('.ln-tab.active').count(), 0);
  assert.equal(await page.locator('.ln-tile').first().getAttribute('title'), '网络诊断 · 工具');
  await search.fill('NOTE');
  assert.deepEqual(await tileTitles(page), ['Notepad++']);
  await search.fill('.sh');
  assert.equal((await tileTitles(page)).length, 4);
  await search.fill('zzzz');
  assert.match(await page.getByTestId('launcher-empty').textContent(), /无匹配\s*试试中文、拼音或首字母/);
  await search.press('Escape');
  assert.equal(await search.inputValue(), '');
  assert.deepEqual(await tileTitles(page), ['远程桌面', '记事本']);

  await page.locator('.ln-tab', { hasText: '工具' }).click();
  assert.deepEqual(await tileTitles(page), ['网络诊断', 'Notepad++']);

  // A change made in the store reaches the page through "launcher:changed".
  await ok(program, 'SaveLauncherGroup', { id: 0, name: '空组', sort: 0 });
  await page.locator('.ln-tab', { hasText: '空组' }).click();
  assert.match(await page.getByTestId('launcher-empty').textContent(), /暂无程序\s*请到主窗口「启动器」添加/);
  assert.deepEqual(problems, []);
});

test('skins, layouts and themes follow the preferences', async (t) => {
  const { program, page } = await openLauncher(t);
  const root = page.locator('html');
  const style = (name) => root.evaluate((el, n) => el.style.getPropertyValue(n), name);

  await ok(program, 'SaveLauncherPrefs', { skin: 'teal', opacity: 40, layoutMode: 'tile', iconSize: 48, columns: 3 });
  await waitForValue(() => root.getAttribute('data-ln-skin'), 'teal');
  assert.equal(await style('--ln-accent'), '#0f766e');
  assert.equal(await style('--ln-opacity'), '0.55');
  const columns = await page.getByTestId('launcher-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns);
  assert.equal(columns, '88px 88px 88px');
  assert.equal(await page.locator('.ln-panel.is-round').count(), 1);
  await page.screenshot({ path: path.join(SHOTS, 'launcher-window-tile-layout.png') });

  await ok(program, 'SaveLauncherPrefs', { skin: 'nope', roundCorner: false, layoutMode: 'row' });
  await waitForValue(() => root.getAttribute('data-ln-skin'), 'blue');
  assert.equal(await page.locator('.ln-panel.is-round').count(), 0);
  const width = await page.locator('.ln-tile').first().evaluate((el) => el.getBoundingClientRect().width);
  assert.ok(width >= 140, `row cells are at least 140 px wide, got ${width}`);

  for (const skin of ['blue', 'teal', 'purple', 'orange', 'gray', 'dark']) {
    await ok(program, 'SaveLauncherPrefs', { skin, opacity: 92 });
    await waitForValue(() => root.getAttribute('data-ln-skin'), skin);
    await page.screenshot({ path: path.join(SHOTS, `launcher-window-${skin}.png`) });
  }
  for (const theme of ['light', 'dark', 'modern', 'modern-dark']) {
    await ok(program, 'SaveSettings', { theme, rdpLaunchMode: 'legacy' });
    await page.reload();
    await waitForValue(() => root.getAttribute('data-theme'), theme);
    await page.locator('.ln-tile').first().waitFor();
    await page.screenshot({ path: path.join(SHOTS, `launcher-window-theme-${theme}.png`) });
  }
});

test('the tile menu and launching', async (t) => {
  const { program, page, problems, ids, bin } = await openLauncher(t);
  const menu = page.getByTestId('launcher-menu');
  const tile = page.locator('.ln-tile', { hasText: '记事本' });

  await tile.click({ button: 'right', position: { x: 10, y: 10 } });
  await menu.waitFor();
  assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['启动', '管理员运行', '打开所在目录']);
  // The menu stays inside the window near its right and bottom edges.
  await page.mouse.click(550, 370, { button: 'right' });
  await page.locator('.ln-grid-wrap').click({ button: 'right', position: { x: 5, y: 5 } });
  await delay(60);
  await page.mouse.down();
  await page.mouse.up();
  await menu.waitFor({ state: 'detached' });
  const last = page.locator('.ln-tile').last();
  const box = await last.boundingBox();
  await page.mouse.click(box.x + box.width - 2, box.y + box.height - 2, { button: 'right' });
  await menu.waitFor();
  const at = await menu.boundingBox();
  assert.ok(at.x <= 560 - 160 && at.y <= 380 - 140, JSON.stringify(at));
  await page.keyboard.press('Escape');
  await delay(60);
  await page.mouse.click(5, 200);
  await menu.waitFor({ state: 'detached' });

  // A double click starts the program once.
  await tile.dblclick();
  const marker = path.join(bin, 'memo.sh.ran');
  await waitForValue(async () => (await readFile(marker, 'utf8').catch(() => '')).trim(), '--go');
  await delay(700);
  assert.equal(await readFile(marker, 'utf8'), '--go\n');

  // Enter launches the only match.
  const search = page.getByTestId('launcher-search');
  await search.fill('wlzd');
  await search.press('Enter');
  await waitForValue(async () => (await readFile(path.join(bin, 'net.sh.ran'), 'utf8').catch(() => '')).trim(), '--go');

  // Errors of a launch arrive as red toasts.
  await ok(program, 'SaveLauncherItem', {
    id: ids['远程桌面'], groupId: 0, title: '远程桌面', path: path.join(bin, 'gone.sh'), args: '', workDir: '', iconCache: '', sort: 0,
  });
  await search.fill('yczm');
  await search.press('Enter');
  assert.equal(await expectToast(page, /找不到目标/), 'error');
  assert.deepEqual(problems, []);
});
