// The main window's launcher page: files dropped on it, the launcher window's appearance
// dialog, and its look in every theme.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { ok, openLauncherPage } from './lib/launcher.mjs';
import { dialog, expectToast } from './lib/page.mjs';

const SHOTS = process.env.PELLMOR_TEST_TMP || os.tmpdir();

test('three dropped files become three tiles with one toast', async (t) => {
  const { program, page, problems } = await openLauncherPage(t);
  const files = [];
  for (const name of ['one.sh', 'two.sh', 'three.sh']) {
    const file = path.join(program.dir, name);
    await writeFile(file, '#!/bin/sh\n', { mode: 0o755 });
    files.push(file);
  }
  const toasts = [];
  await page.exposeFunction('noteToast', (text) => toasts.push(text));
  await page.evaluate(() => {
    const el = document.querySelector('[data-testid="toast"]');
    new MutationObserver(() => window.noteToast(el.textContent.trim())).observe(el, { childList: true, subtree: true, characterData: true });
  });
  // A drop from a file manager carries file: addresses; the headless program has no window
  // whose shell could report it, so the page's own drop handler is what runs here.
  const zone = page.getByTestId('launcher-drop-zone');
  const drop = async (paths) => {
    const uris = paths.map((f) => 'file://' + f.split('/').map(encodeURIComponent).join('/')).join('\r\n');
    const transfer = await page.evaluateHandle((list) => {
      const dt = new DataTransfer();
      dt.setData('text/uri-list', list);
      return dt;
    }, uris);
    await zone.dispatchEvent('dragover', { dataTransfer: transfer });
    await zone.dispatchEvent('drop', { dataTransfer: transfer });
  };
  await drop(files);
  // Each added file rewrites the launcher's snapshot and icons: slow on a loaded sanitizer build.
  await expectToast(page, '已添加拖入的文件 3 个', 30000);
  await waitForValue(() => page.locator('.lp-tile').count(), 3);
  assert.deepEqual(toasts.filter((x) => x.startsWith('已添加拖入的文件')).length, 1);
  const [first] = await ok(program, 'ListLauncherGroups');
  assert.equal((await ok(program, 'ListLauncherItems', first.id)).length, 3);

  // Some or all of a drop failing is said, with the reason.
  const gone = path.join(program.dir, 'gone.sh');
  await drop([gone, files[0]]);
  await expectToast(page, '已添加拖入的文件 1 个，1 个未添加：无效路径');
  await drop([gone]);
  assert.equal(await expectToast(page, '无效路径'), 'error');
  await waitForValue(() => page.locator('.lp-tile').count(), 4);
  assert.deepEqual(problems, []);
});

test('the appearance dialog saves the launcher window look', async (t) => {
  const { program, page, problems } = await openLauncherPage(t);
  await ok(program, 'SaveLauncherPrefs', { skin: 'purple', opacity: 70, iconSize: 48, columns: 4, layoutMode: 'tile', topMost: true, edgeHide: false, roundCorner: true });
  await page.getByTestId('launcher-prefs').click();
  const box = dialog(page, 'launcher-prefs');
  await box.waitFor();
  await waitForValue(() => box.locator('.ln-swatch.active').getAttribute('data-skin'), 'purple');
  assert.deepEqual((await box.locator('.ln-swatch').allTextContents()).map((s) => s.trim()), ['海蓝', '青绿', '紫罗兰', '琥珀', '石墨', '墨黑']);
  assert.equal(await page.getByTestId('lp-opacity-label').textContent(), '70%');
  assert.equal(await page.getByTestId('lp-layout').inputValue(), 'tile');
  assert.equal(await page.getByTestId('lp-icon').inputValue(), '48');
  assert.equal(await page.getByTestId('lp-topmost').isChecked(), true);
  assert.equal(await page.getByTestId('lp-edgehide').isChecked(), false);
  await page.screenshot({ path: path.join(SHOTS, 'launcher-page-appearance.png') });

  await box.locator('[data-skin="orange"]').click();
  assert.equal(await box.locator('.ln-swatch.active').count(), 1);
  await page.getByTestId('lp-opacity').fill('55');
  assert.equal(await page.getByTestId('lp-opacity-label').textContent(), '55%');
  await page.getByTestId('lp-columns').fill('20');
  await page.getByTestId('lp-round').uncheck();
  await page.getByTestId('lp-save').click();
  await expectToast(page, '已保存');
  const prefs = await ok(program, 'GetLauncherPrefs');
  assert.deepEqual(
    [prefs.skin, prefs.opacity, prefs.columns, prefs.roundCorner, prefs.topMost, prefs.layoutMode],
    ['orange', 55, 12, false, true, 'tile'],
  );

  // Icons of the chosen group are extracted again; the count depends on the icon themes here.
  const [first] = await ok(program, 'ListLauncherGroups');
  await ok(program, 'SaveLauncherItem', { id: 0, groupId: first.id, title: 'sh', path: '/bin/sh', args: '', workDir: '', iconCache: '', sort: 0 });
  await page.getByRole('button', { name: '刷新图标' }).click();
  await expectToast(page, /^(已刷新 1 个图标|没有可刷新的图标)$/);
  assert.deepEqual(problems, []);
});

test('screenshots of the page in every theme', async (t) => {
  const { program, page } = await openLauncherPage(t);
  const [first] = await ok(program, 'ListLauncherGroups');
  await ok(program, 'SaveLauncherGroup', { id: 0, name: '网络', sort: 0 });
  for (const title of ['远程桌面', '记事本', 'Notepad++', '终端', '浏览器']) {
    await ok(program, 'SaveLauncherItem', { id: 0, groupId: first.id, title, path: '/bin/sh', args: '', workDir: '', iconCache: '', sort: 0 });
  }
  for (const theme of ['light', 'dark', 'modern', 'modern-dark']) {
    await ok(program, 'SaveSettings', { theme, rdpLaunchMode: 'legacy' });
    await page.reload();
    await waitForValue(() => page.locator('html').getAttribute('data-theme'), theme);
    await page.locator('[data-view="launcher"]').click();
    await waitForValue(() => page.locator('.lp-tile').count(), 5);
    await page.screenshot({ path: path.join(SHOTS, `launcher-page-${theme}.png`) });
  }
});
