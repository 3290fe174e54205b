// The program password: settings checks, lock and unlock, start-up locked, the idle lock.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

async function openSettings(page) {
  await page.getByTestId('open-settings').click();
  const d = dialog(page, 'settings');
  await d.waitFor();
  return d;
}

test('lock with a password, get locked out of the lists, unlock', async (t) => {
  const { program, page } = await openMainPage(t);
  await page.getByTestId('lock-button').click();
  assert.equal(await expectToast(page, '请先设置程序密码'), 'error');

  let d = await openSettings(page);
  assert.equal(await d.getByTestId('settings-pw-state').textContent(), '未设置');
  await d.getByTestId('settings-idle').selectOption('5');
  await d.getByTestId('settings-save').click();
  await expectToast(page, '使用锁界面功能前，请先设置程序密码');
  await d.getByTestId('settings-idle').selectOption('0');
  await d.getByTestId('settings-new-pw').fill('abc');
  await d.getByTestId('settings-confirm-pw').fill('abc');
  await d.getByTestId('settings-save').click();
  await expectToast(page, '程序密码至少 4 位');
  await d.getByTestId('settings-new-pw').fill('abcd');
  await d.getByTestId('settings-confirm-pw').fill('abcd');
  await d.getByTestId('settings-save').click();
  await expectToast(page, '已保存');
  await d.waitFor({ state: 'detached' });

  d = await openSettings(page);
  assert.equal(await d.getByTestId('settings-pw-state').textContent(), '已设置');
  await d.getByTestId('settings-clear-pw').check();
  await d.getByTestId('settings-new-pw').fill('efgh');
  await d.getByTestId('settings-confirm-pw').fill('efgh');
  await d.getByTestId('settings-save').click();
  await expectToast(page, '请勿同时设置与清除程序密码');
  // A click beside the form keeps what was typed; Escape asks before dropping it.
  await page.mouse.click(5, 5);
  assert.equal(await d.getByTestId('settings-new-pw').inputValue(), 'efgh');
  await page.keyboard.press('Escape');
  await dialog(page, 'ask').getByRole('button', { name: '放弃修改' }).click();
  await d.waitFor({ state: 'detached' });

  await program.call('SaveConnection', { name: 'web-1', type: 'ssh', host: '10.0.0.1', port: 22 });
  await page.getByTestId('lock-button').click();
  await page.getByTestId('lock-overlay').waitFor();
  await expectToast(page, '已锁界面');
  assert.equal((await program.call('ListConnections')).error, '请先输入程序密码解锁');

  await page.getByTestId('lock-password').fill('wrong');
  await page.getByTestId('lock-password').press('Enter');
  await waitForValue(() => page.getByTestId('lock-error').textContent(), '程序密码错误');
  assert.equal(await page.getByTestId('lock-overlay').count(), 1);

  await page.getByTestId('lock-password').fill('abcd');
  await page.getByTestId('unlock').click();
  await expectToast(page, '已解锁');
  assert.equal(await page.getByTestId('lock-overlay').count(), 0);
  await page.locator('[data-testid="remote-row"]', { hasText: 'web-1' }).waitFor();

  // Locked behind the page's back: a failing reload shows the text and keeps the list.
  await program.call('Lock');
  await page.getByRole('button', { name: '刷新' }).click();
  assert.equal(await expectToast(page, '请先输入程序密码解锁'), 'error');
  assert.equal(await page.locator('[data-testid="remote-row"]').count(), 1);

  // A fresh start of the page shows only the lock screen and loads no list until unlocked.
  await page.reload();
  await page.getByTestId('lock-overlay').waitFor();
  assert.equal(await page.locator('[data-count="remote"]').textContent(), '0');
  await page.getByTestId('lock-password').fill('abcd');
  await page.getByTestId('lock-password').press('Enter');
  await waitForValue(() => page.locator('[data-count="remote"]').textContent(), '1');
});

test('the idle lock fires after one minute without activity', async (t) => {
  const { program, page } = await openMainPage(t, { beforeOpen: (p) => p.clock.install() });
  const saved = await program.call('SaveSettings', {
    theme: 'light',
    appPassword: 'abcd',
    lockIdleMinutes: 1,
    rdpLaunchMode: 'legacy',
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  await page.getByTestId('open-settings').click();
  // The dialog fills its form when the settings arrive, after it opens.
  await waitForValue(() => dialog(page, 'settings').getByTestId('settings-idle').inputValue(), '1');
  await page.mouse.click(5, 5);

  await page.clock.fastForward('00:50');
  assert.equal(await page.getByTestId('lock-overlay').count(), 0);
  await page.mouse.move(200, 200);
  await page.clock.fastForward('00:50');
  assert.equal(await page.getByTestId('lock-overlay').count(), 0, 'activity restarted the timer');
  await page.clock.fastForward('00:15');
  await page.getByTestId('lock-overlay').waitFor();
  await expectToast(page, '已自动锁界面');
  assert.equal((await program.call('NeedUnlock')).result, true);
});
