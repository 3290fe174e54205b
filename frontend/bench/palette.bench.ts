// @vitest-environment jsdom
// Key strokes of the search palette over 5,000 hosts, 2,000 notes and 1,000 bookmarks: a word
// typed letter by letter into a fresh search, as the palette ranks it on every key stroke (the
// first letter looks through every record, the next ones through the records still matching).
// Run with `npx vitest bench --run` in frontend/; the figures go to docs/BENCHMARKS.md.
import { bench, describe } from 'vitest';
import { indexers, loadPinyin } from '../src/main/palette';
import { createSearch } from '../src/main/paletteMatch';
import type { Bookmark, Connection, Note } from '../src/main/records';

const PLACES = ['北京', '上海', '广州', '深圳', '杭州', '成都', '重庆', '武汉'];
const ROLES = ['数据库', '订单服务', '支付网关', '日志收集', '缓存', '消息队列', 'web', 'api'];
const pickOf = <T>(list: T[], i: number) => list[i % list.length];

const hosts = Array.from({ length: 5000 }, (_, i) => ({
  id: i + 1,
  name: `${pickOf(PLACES, i)}-${pickOf(ROLES, i >> 3)}-${String(i % 100).padStart(2, '0')}`,
  type: 'ssh',
  host: `10.${(i >> 8) & 255}.${i & 255}.${(i * 7) & 255}`,
  port: 22,
  username: i % 3 ? 'root' : 'deploy',
  groupName: pickOf(PLACES, i >> 5),
  remark: i % 4 ? '' : `${pickOf(ROLES, i)}主机，负责人张三`,
})) as Connection[];

const paragraph = '重启服务之前先检查配置文件，确认磁盘空间足够，然后执行 systemctl restart nginx 并观察日志输出。';
const notes = Array.from({ length: 2000 }, (_, i) => ({
  id: i + 1,
  name: `${pickOf(ROLES, i)}运维记录 ${i}`,
  content: `<p>${paragraph.repeat(1 + (i % 8))}</p><p>工单 ${i} 主机 10.3.${i & 255}.1</p>`,
  groupName: '默认',
  color: 'gray',
  remark: '',
  updatedAt: '2026-01-01 00:00:00',
})) as Note[];

const bookmarks = Array.from({ length: 1000 }, (_, i) => ({
  id: i + 1,
  title: `${pickOf(PLACES, i)}${pickOf(ROLES, i >> 2)}监控面板 ${i}`,
  url: `https://grafana.example.com/d/${i}/dashboard`,
  groupName: '默认',
  remark: '',
})) as Bookmark[];

await loadPinyin();
const entries = [...hosts.map(indexers.remote), ...notes.map(indexers.notes), ...bookmarks.map(indexers.bookmarks)];
const recent = entries.slice(0, 20).map((e) => e.key);

describe('palette key strokes (8,000 records)', () => {
  for (const typed of ['shujuku', 'sjk', '10.3', 'nginx', 's']) {
    bench(`typing "${typed}" (${typed.length} key strokes)`, () => {
      const search = createSearch(entries);
      for (let n = 1; n <= typed.length; n++) search(typed.slice(0, n), recent, 50);
    });
  }
});

describe('palette index', () => {
  bench('index of 8,000 records, pinyin already cached', () => {
    void [...hosts.map(indexers.remote), ...notes.map(indexers.notes), ...bookmarks.map(indexers.bookmarks)];
  });
});
