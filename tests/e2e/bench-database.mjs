// Figures for docs/BENCHMARKS.md (not a test): "执行" to a drawn grid of 500 rows × 20 columns.
// Run: PELLMOR_BINARY=build/bin/pellmor node tests/e2e/bench-database.mjs
import path from 'node:path';
import { launchBrowser, waitForValue } from './lib/browser.mjs';
import { startProgram } from './lib/program.mjs';

const ROWS = 500;
const COLS = 20;
const program = await startProgram();
const browser = await launchBrowser();
try {
  await waitForValue(async () => (await program.call('IsDBReady')).result, true);
  const profile = { name: 'bench', engine: 'sqlite', dbName: path.join(program.dir, 'bench.db'), createIfMissing: true, groupName: '默认' };
  const id = (await program.call('SaveDatabase', profile)).result;
  const cols = Array.from({ length: COLS }, (_, i) => `c${i}`);
  const sql = async (text) => {
    const r = (await program.call('QueryDatabase', id, text)).result;
    if (!r.ok) throw new Error(r.message);
  };
  await sql(`CREATE TABLE big (${cols.map((c) => `${c} TEXT`).join(', ')})`);
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ROWS}) ` +
      `INSERT INTO big SELECT ${cols.map((c) => `'${c}-' || i`).join(', ')} FROM n`,
  );

  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(program.url);
  await page.locator('[data-view="database"]').click();
  await page.locator('[data-testid="database-row"]').getByTestId('connect').click();
  await page.getByTestId('object-tree').locator('[data-object="big"]').waitFor();
  const editor = page.getByTestId('sql-editor').locator('.cm-content');
  const setText = async (text) => {
    await editor.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText(text);
  };
  // Wall-clock times suffer from whatever else runs on the machine; the main thread's busy time
  // (Chromium's TaskDuration) is reported beside them.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value * 1000]));
  const busy = async () => (await metrics()).TaskDuration;
  const runs = [];
  for (let run = 0; run < 6; run++) {
    await setText('SELECT 1 AS reset;');
    await page.getByTestId('run').click();
    await page.locator('[data-testid="result-grid"] th', { hasText: 'reset' }).waitFor();
    await setText('SELECT * FROM big;');
    const m0 = await metrics();
    const b0 = m0.TaskDuration;
    const ms = await page.evaluate(
      ({ rows, cols }) =>
        new Promise((resolve) => {
          const grid = document.querySelector('[data-testid="result-grid"]');
          let t0 = 0;
          const obs = new MutationObserver(() => {
            // The grid shows only the rows in view; the answer is drawn when its columns and
            // its first row are there and the table is as tall as all its rows.
            if (grid.querySelectorAll('th').length !== cols || !grid.querySelector('tr[data-row="0"]')) return;
            if (grid.querySelector('table').offsetHeight < rows * 26) return;
            obs.disconnect();
            // Drawn when the frame after the change has painted.
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          });
          obs.observe(grid, { childList: true, subtree: true });
          t0 = performance.now();
          document.querySelector('[data-testid="run"]').click();
        }),
      { rows: ROWS, cols: COLS },
    );
    const status = await page.getByTestId('result-status').textContent();
    const backend = Number(/(\d+)ms/.exec(status)?.[1] ?? 0);
    const m1 = await metrics();
    const busyMs = Math.round(m1.TaskDuration - b0);
    if (process.env.BENCH_DETAIL) for (const k of ['ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration']) console.log(k, Math.round(m1[k] - m0[k]));
    runs.push({ totalMs: Math.round(ms), backendMs: backend, beyondMs: Math.round(ms) - backend, busyMs });
  }
  const load = (await import('node:os')).loadavg()[0].toFixed(1);
  console.log(JSON.stringify({ rows: ROWS, cols: COLS, load, runs }));
} finally {
  await browser.close();
  await program.stop();
}
