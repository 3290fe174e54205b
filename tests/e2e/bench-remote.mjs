// Figures for docs/BENCHMARKS.md (not a test): the remote page with 5,000 hosts.
// Run: PELLMOR_BINARY=build/bin/pellmor node tests/e2e/bench-remote.mjs
import { launchBrowser, waitForValue } from './lib/browser.mjs';
import { startProgram } from './lib/program.mjs';

const HOSTS = 5000;
const program = await startProgram();
const browser = await launchBrowser();
try {
  await waitForValue(async () => (await program.call('IsDBReady')).result, true);
  for (let i = 0; i < HOSTS; i++) {
    const r = await program.call('SaveConnection', {
      name: `host-${i}`,
      type: i % 3 ? 'ssh' : 'rdp',
      host: `10.${(i >> 8) & 255}.${i & 255}.1`,
      port: i % 3 ? 22 : 3389,
      username: 'root',
      groupName: `组${i % 12}`,
      remark: i % 7 ? '' : '备注',
    });
    if (!r.ok) throw new Error(r.error);
  }
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(() => {
    const obs = new MutationObserver(() => {
      if (!window.__drawn && document.querySelector('[data-testid="remote-row"]')) {
        window.__drawn = performance.now();
        obs.disconnect();
      }
    });
    obs.observe(document, { childList: true, subtree: true });
  });
  // Wall-clock times suffer from whatever else runs on the machine; the main thread's busy time
  // (Chromium's TaskDuration) is reported beside them.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  const starts = [];
  const startBusy = [];
  // Where the start goes: the page's first bridge call leaves once its script ran; the host list
  // (the largest answer) arrives; the rows are drawn.
  const firstCall = [];
  const listAnswer = [];
  for (let run = 0; run < 3; run++) {
    await page.goto(run === 0 ? program.url : `${program.origin}/`);
    const b0 = await busy();
    await page.waitForFunction(() => window.__drawn, null, { timeout: 120000 });
    startBusy.push(Math.round((await busy()) - b0));
    starts.push(await page.evaluate(() => Math.round(window.__drawn)));
    const calls = await page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .filter((e) => e.name.endsWith('/api/call'))
        .map((e) => ({ start: e.startTime, end: e.responseEnd, size: e.encodedBodySize })),
    );
    firstCall.push(Math.round(Math.min(...calls.map((c) => c.start))));
    listAnswer.push(Math.round(calls.reduce((a, b) => (b.size > a.size ? b : a)).end));
  }
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const keys = [];
  const keyBusy = [];
  for (const text of ['host-1', 'host-12', '10.3', '']) {
    const b0 = await busy();
    const ms = await page.evaluate(async (value) => {
      const input = document.querySelector('[data-testid="search"]');
      const tbody = document.querySelector('.remote-table')?.parentElement;
      const before = document.querySelectorAll('[data-testid="remote-row"]').length;
      return new Promise((resolve) => {
        let t0 = 0;
        const obs = new MutationObserver(() => {
          obs.disconnect();
          // The redraw is done when the frame after the change paints.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0 - 150), 0));
        });
        obs.observe(tbody, { childList: true, subtree: true });
        t0 = performance.now();
        input.value = value;
        input.dispatchEvent(new Event('input'));
        void before;
      });
    }, text);
    keys.push(Math.round(ms));
    keyBusy.push(Math.round((await busy()) - b0));
    await new Promise((resolve) => setTimeout(resolve, 3000));
  }
  const load = (await import('node:os')).loadavg()[0].toFixed(1);
  console.log(JSON.stringify({ hosts: HOSTS, load, startToListMs: starts, startBusyMs: startBusy, firstCallMs: firstCall, listAnswerMs: listAnswer, searchRedrawMs: keys, searchBusyMs: keyBusy }));
} finally {
  await browser.close();
  await program.stop();
}
