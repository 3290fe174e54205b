// A user's view of the main page: open it against a fresh program and read its toasts.
import { launchBrowser, waitForValue, watchProblems } from './browser.mjs';
import { programVersion, startProgram } from './program.mjs';

/**
 * Starts the program (env adds to or replaces its environment) and opens the main page; both end
 * with the test, the browser first.
 */
export async function openMainPage(t, { width = 1280, height = 800, beforeOpen, env } = {}) {
  const program = await startProgram({ env });
  let browser;
  t.after(async () => {
    await browser?.close();
    await program.stop();
  });
  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width, height } });
  const problems = await watchProblems(page);
  if (beforeOpen) await beforeOpen(page);
  await page.goto(program.url);
  const chip = page.getByTestId('version-chip');
  await waitForValue(async () => (await chip.textContent())?.trim(), programVersion());
  return { program, page, problems };
}

/** Waits until the toast shows the text (a string or a pattern) and returns its kind. */
export async function expectToast(page, wanted, timeoutMs = 10000) {
  const toast = page.getByTestId('toast');
  const deadline = Date.now() + timeoutMs;
  let last = '';
  for (;;) {
    if (await toast.isVisible()) {
      last = ((await toast.textContent()) ?? '').trim();
      if (typeof wanted === 'string' ? last === wanted : wanted.test(last)) {
        return (await toast.getAttribute('class'))?.includes('toast-error') ? 'error' : 'info';
      }
    }
    if (Date.now() > deadline) throw new Error(`toast ${wanted} not shown; last: ${JSON.stringify(last)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function dialog(page, name) {
  return page.locator(`[data-dialog="${name}"]`);
}
