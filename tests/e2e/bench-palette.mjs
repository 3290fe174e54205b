// Figures for docs/BENCHMARKS.md (not a test): the search palette over 5,000 hosts, 2,000 notes
// and 1,000 bookmarks, each key stroke from the input event to the next frame drawn, and the
// main thread's task / script / layout / style time in ms.
// Run: PELLMOR_BINARY=build/bin/pellmor node tests/e2e/bench-palette.mjs
import { launchBrowser, waitForValue } from './lib/browser.mjs';
import { startProgram } from './lib/program.mjs';

const PLACES = ['北京', '上海', '广州', '深圳', '杭州', '成都', '重庆', '武汉'];
const ROLES = ['数据库', '订单服务', '支付网关', '日志收集', '缓存', '消息队列', 'web', 'api'];
const of = (list, i) => list[i % list.length];
const TEXT = '重启服务之前先检查配置文件，确认磁盘空间足够，然后执行 systemctl restart nginx 并观察日志输出。';

async function save(program, method, record) {
  const r = await program.call(method, record);
  if (!r.ok) throw new Error(`${method}: ${r.error}`);
}

const program = await startProgram();
const browser = await launchBrowser();
try {
  await waitForValue(async () => (await program.call('IsDBReady')).result, true);
  for (let i = 0; i < 5000; i++) {
    await save(program, 'SaveConnection', {
      name: `${of(PLACES, i)}-${of(ROLES, i >> 3)}-${String(i % 100).padStart(2, '0')}`,
      type: 'ssh',
      host: `10.${(i >> 8) & 255}.${i & 255}.${(i * 7) & 255}`,
      port: 22,
      username: 'root',
      groupName: of(PLACES, i >> 5),
    });
  }
  for (let i = 0; i < 2000; i++) {
    await save(program, 'SaveNote', {
      name: `${of(ROLES, i)}运维记录 ${i}`,
      content: `<p>${TEXT.repeat(1 + (i % 8))}</p><p>工单 ${i}</p>`,
      groupName: '默认',
      color: 'gray',
      remark: '',
    });
  }
  for (let i = 0; i < 1000; i++) {
    await save(program, 'SaveBookmark', { title: `${of(PLACES, i)}${of(ROLES, i >> 2)}监控面板 ${i}`, url: `https://grafana.example.com/d/${i}`, groupName: '默认', remark: '' });
  }
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(program.url);
  await waitForValue(() => page.locator('[data-count="notes"]').textContent(), '2000');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  // Main-thread task, script, layout and style time in ms, from Chromium's counters.
  const busy = async () => {
    const m = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((x) => [x.name, x.value]));
    return [m.TaskDuration, m.ScriptDuration, m.LayoutDuration, m.RecalcStyleDuration].map((v) => v * 1000);
  };
  const since = (before, after) => after.map((v, i) => Math.round(v - before[i])).join('/');

  // The index is made while the page is idle after the lists arrive.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const b0 = await busy();
  await page.keyboard.press('Control+k');
  await page.getByTestId('palette-input').waitFor();
  const openBusy = since(b0, await busy());
  // Three rounds of the same words: the first shows the matcher as a fresh page runs it.
  const rounds = [];
  for (let round = 0; round < 3; round++) {
    const typed = {};
    for (const word of ['shujuku', 'sjk', '10.3', 'nginx']) {
      const ms = [];
      const busyMs = [];
      for (let n = 1; n <= word.length; n++) {
        const k0 = await busy();
        ms.push(
          await page.evaluate(async (value) => {
            const input = document.querySelector('[data-testid="palette-input"]');
            const t0 = performance.now();
            input.value = value;
            input.dispatchEvent(new Event('input'));
            await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
            return Math.round(performance.now() - t0);
          }, word.slice(0, n)),
        );
        busyMs.push(since(k0, await busy()));
      }
      typed[word] = { drawnMs: ms, busyMs };
      await page.evaluate(() => {
        const input = document.querySelector('[data-testid="palette-input"]');
        input.value = '';
        input.dispatchEvent(new Event('input'));
      });
    }
    rounds.push(typed);
  }
  const load = (await import('node:os')).loadavg()[0].toFixed(1);
  for (const typed of rounds) console.log(JSON.stringify({ load, openBusyMs: openBusy, typed }));
} finally {
  await browser.close();
  await program.stop();
}
