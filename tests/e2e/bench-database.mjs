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
  const profile = { name: 'bench', engine: 'sqlite', dbName: path.join(program.dir, 'bench.db'), groupName: '默认' };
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
  const editor = page.getByTestId('sql-editor');
  const runs = [];
  for (let run = 0; run < 6; run++) {
    await editor.fill('SELECT 1 AS reset;');
    await page.getByTestId('run').click();
    await page.locator('[data-testid="result-grid"] th', { hasText: 'reset' }).waitFor();
    await editor.fill('SELECT * FROM big;');
    const ms = await page.evaluate(
      (rows) =>
        new Promise((resolve) => {
          const grid = document.querySelector('[data-testid="result-grid"]');
          let t0 = 0;
          const obs = new MutationObserver(() => {
            if (grid.querySelectorAll('tbody tr').length < rows) return;
            obs.disconnect();
            // Drawn when the frame after the change has painted.
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          });
          obs.observe(grid, { childList: true, subtree: true });
          t0 = performance.now();
          document.querySelector('[data-testid="run"]').click();
        }),
      ROWS,
    );
    const status = await page.getByTestId('result-status').textContent();
    const backend = Number(/(\d+)ms/.exec(status)?.[1] ?? 0);
    runs.push({ totalMs: Math.round(ms), backendMs: backend, beyondMs: Math.round(ms) - backend });
  }
  const load = (await import('node:os')).loadavg()[0].toFixed(1);
  console.log(JSON.stringify({ rows: ROWS, cols: COLS, load, runs }));
} finally {
  await browser.close();
  await program.stop();
}
