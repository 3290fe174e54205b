// Shared steps of the launcher tests.
import assert from 'node:assert/strict';
import { openMainPage } from './page.mjs';

/** Calls an App method and returns its result; fails the test on an error answer. */
export async function ok(program, method, ...args) {
  const answer = await program.call(method, ...args);
  assert.equal(answer.ok, true, `${method}: ${JSON.stringify(answer)}`);
  return answer.result;
}

/** The main page of a fresh program, on its launcher view. */
export async function openLauncherPage(t) {
  const opened = await openMainPage(t);
  await opened.page.locator('[data-view="launcher"]').click();
  await opened.page.locator('.lp-group').first().waitFor();
  return opened;
}
