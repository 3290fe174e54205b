// The pages in headless Chromium against the real program in headless mode.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { launchBrowser, waitForValue, watchProblems } from './lib/browser.mjs';
import { delay, programVersion, startProgram, within } from './lib/program.mjs';

/** Starts the program and a browser page; both end with the test, the browser first. */
async function setUp(t) {
  const program = await startProgram();
  let browser;
  t.after(async () => {
    await browser?.close();
    await program.stop();
  });
  browser = await launchBrowser();
  const page = await browser.newPage();
  return { program, page, problems: await watchProblems(page) };
}

const VIEW_TITLES = ['远程', '数据库', '命令', '记事本', '图库', '书签', '密码', '启动器', '工具'];

test('main window starts against the program, then QuitApp ends it', async (t) => {
  const { program, page, problems } = await setUp(t);

  const response = await page.goto(program.url);
  assert.equal(response.status(), 200);
  const csp = response.headers()['content-security-policy'] ?? '';
  assert.match(csp, /script-src 'self'/, 'the page is served with a Content-Security-Policy');
  assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/);

  const chip = page.getByTestId('version-chip');
  const version = programVersion();
  await waitForValue(async () => (await chip.textContent())?.trim(), version);
  assert.equal(await chip.getAttribute('title'), '构建 ' + version);

  assert.deepEqual(
    (await page.locator('[data-testid="nav-item"] .nav-label').allTextContents()).map((s) => s.trim()),
    VIEW_TITLES,
  );
  assert.equal(await page.getByTestId('view-title').textContent(), '远程');
  assert.equal(await page.getByTestId('lock-overlay').count(), 0, 'no program password: no lock screen');
  assert.match((await page.locator('html').getAttribute('data-theme')) ?? '', /^(light|dark|modern|modern-dark)$/);

  await page.locator('[data-view="notes"]').click();
  assert.equal(await page.getByTestId('view-title').textContent(), '记事本');

  // A reload without the fragment keeps working with the token kept by the page.
  await page.goto(`${program.origin}/`);
  await waitForValue(async () => (await chip.textContent())?.trim(), version);

  // Late failures of the start-up (store wait, NeedUnlock) arrive as an error toast.
  await delay(500);
  const toast = page.getByTestId('toast');
  if (await toast.isVisible()) assert.fail(`unexpected toast: ${await toast.textContent()}`);
  assert.deepEqual(problems, []);

  const answer = await program.call('QuitApp');
  assert.equal(answer.ok, true, JSON.stringify(answer));
  const ended = await within(program.exited, 15000);
  assert.ok(ended, `program still running 15 s after QuitApp\nstderr:\n${program.stderr()}`);
  assert.deepEqual(ended, { code: 0, signal: null });
});

test('launcher page loads with the same bridge', async (t) => {
  const { program, page, problems } = await setUp(t);

  await page.goto(`${program.origin}/launcher.html#token=${program.token}`);
  assert.equal(await page.title(), 'Pellmor · 启动器');
  // The page reads the groups through the bridge: the store's first group shows as a tab.
  await page.locator('.ln-tab', { hasText: '默认' }).waitFor();
  assert.deepEqual(problems, []);
});
