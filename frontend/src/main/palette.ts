// The search palette over every module: its index (each record's searchable forms, made again
// only for the list that changed, ahead of the first key stroke), the recent picks, and what a
// pick does. Secrets are never indexed: a web password is found by its title, address and user.
import { computed, reactive, ref, shallowRef, toRaw, watch } from 'vue';
import { call } from '../bridge';
import { baseName, type LauncherItem } from '../launcher/tiles';
import { copyText } from './clipboard';
import { dbAddress } from './database';
import { closeDialog, dialog, openDialog } from './dialog';
import { showRecord, type JumpKind } from './jump';
import { launcher, launchItem } from './launcher';
import { readLocal, writeLocal } from './local';
import { MODULE_LABELS, RECORD_NOUNS } from './modules';
import { summaryOf } from './notes';
import { PINYIN_OPTIONS, createSearch, formsOf, indexed, plainForms, setRomanizer, type Forms, type Indexed } from './paletteMatch';
import type { Bookmark, Connection, DatabaseProfile, Favorite, GalleryImage, Note, WebPassword } from './records';
import { run } from './records_edit';
import { address } from './remote';
import { connectHost } from './remoteOpen';
import { state } from './state';
import { openWorkspace } from './workspace';

export const PALETTE_DIALOG = 'palette';
export const RECENT_KEY = 'tg.paletteRecent';
const RECENT_MAX = 30;
export const RESULT_LIMIT = 50;

export interface PaletteEntry extends Indexed {
  kind: JumpKind;
  id: number;
  title: string;
  detail: string;
  /** The record's main action, as the main button of its row does it. */
  run: () => unknown;
  /** Shows the record in its own page. */
  show: () => void;
}

/** What the palette calls each kind of record. */
export const KIND_LABELS: Record<JumpKind, string> = { ...RECORD_NOUNS, launcher: MODULE_LABELS.launcher };

/** What Enter does to each kind of record, shown beside the chosen result. */
export const RUN_LABELS: Record<JumpKind, string> = {
  remote: '连接',
  database: '打开工作区',
  commands: '复制',
  notes: '打开',
  gallery: '查看',
  bookmarks: '打开网址',
  passwords: '打开网址',
  launcher: '启动',
};

function entry(
  kind: JumpKind,
  id: number,
  title: string,
  detail: string,
  fields: Forms[],
  runIt: () => unknown,
  show: () => void = () => showRecord(kind, id),
): PaletteEntry {
  return { ...indexed(`${kind}:${id}`, fields, title.length), kind, id, title, detail, run: runIt, show };
}

const joined = (...parts: string[]) => parts.filter(Boolean).join(' · ');

/** Each kind's entry for a record: its texts (the name first) and its actions. */
export const indexers = {
  remote: (c: Connection) =>
    entry(
      'remote',
      c.id,
      c.name,
      joined(address(c), c.username),
      [formsOf(c.name), plainForms(address(c)), plainForms(c.username), formsOf(c.remark)],
      () => connectHost(c),
    ),
  database: (d: DatabaseProfile) =>
    entry(
      'database',
      d.id,
      d.name,
      joined(d.engine, dbAddress(d), d.dbName),
      [formsOf(d.name), plainForms(dbAddress(d)), plainForms(d.dbName), plainForms(d.username), formsOf(d.remark)],
      () => openWorkspace(d),
    ),
  commands: (f: Favorite) =>
    entry('commands', f.id, f.name, f.content, [formsOf(f.name), plainForms(f.content), formsOf(f.remark)], () => copyText(f.content)),
  notes: (n: Note) =>
    entry(
      'notes',
      n.id,
      n.name || '无标题',
      summaryOf(n).slice(0, 120),
      [formsOf(n.name), plainForms(summaryOf(n)), formsOf(n.remark)],
      () => showRecord('notes', n.id, true),
    ),
  gallery: (g: GalleryImage) =>
    entry('gallery', g.id, g.name, g.groupName, [formsOf(g.name), formsOf(g.remark)], () => showRecord('gallery', g.id, true)),
  bookmarks: (b: Bookmark) =>
    entry('bookmarks', b.id, b.title, b.url, [formsOf(b.title), plainForms(b.url), formsOf(b.remark)], () => run('OpenBookmark', b.id)),
  passwords: (p: WebPassword) =>
    entry(
      'passwords',
      p.id,
      p.title,
      joined(p.url, p.username),
      [formsOf(p.title), plainForms(p.url), plainForms(p.username), formsOf(p.remark)],
      () => run('OpenWebPasswordURL', p.id),
    ),
  launcher: (item: LauncherItem) =>
    entry(
      'launcher',
      item.id,
      item.title,
      item.path,
      [formsOf(item.title), plainForms(baseName(item.path))],
      () => launchItem(item),
      () => {
        launcher.groupId = item.groupId;
        showRecord('launcher', item.id);
      },
    ),
};

/** Every launcher item (the launcher page holds only its chosen group's). */
const launcherItems = shallowRef<LauncherItem[]>([]);

const signature = (items: LauncherItem[]) => items.map((i) => `${i.id}\t${i.groupId}\t${i.updatedAt}\t${i.title}\t${i.path}`).join('\n');

export async function loadLauncherItems(): Promise<void> {
  try {
    const answer = await call<LauncherItem[]>('ListLauncherItems', 0);
    const items = Array.isArray(answer) ? answer : [];
    // The same items again leave the index as it is.
    if (signature(items) !== signature(launcherItems.value)) launcherItems.value = items;
  } catch {
    // A store that cannot list them leaves the launcher out of the results.
  }
}

// The pinyin dictionary is large: it loads apart from the page's first script, when the first
// lists arrive (or the palette opens), and the index is made again with it.
const pinyinLoaded = ref(false);
let pinyinLoading: Promise<void> | null = null;

export function loadPinyin(): Promise<void> {
  pinyinLoading ??= import('pinyin-pro')
    .then(({ pinyin }) => {
      setRomanizer((text) => pinyin(text, PINYIN_OPTIONS));
      pinyinLoaded.value = true;
    })
    .catch(() => {
      // Names are still found as written; the next list change or opening tries again.
      pinyinLoading = null;
    });
  return pinyinLoading;
}

// One index per list, so a change to the notes leaves the hosts' entries as they are. The lists
// are replaced whole when they load, so the raw records are read without tracking each field.
function part<T extends object>(list: () => T[], index: (r: T) => PaletteEntry) {
  return {
    list,
    entries: computed(() => {
      void pinyinLoaded.value;
      return toRaw(list()).map(index);
    }),
  };
}
const parts = [
  part(() => state.connections, indexers.remote),
  part(() => state.databases, indexers.database),
  part(() => state.favorites, indexers.commands),
  part(() => state.notes, indexers.notes),
  part(() => state.bookmarks, indexers.bookmarks),
  part(() => state.passwords, indexers.passwords),
  part(() => state.gallery, indexers.gallery),
  part(() => launcherItems.value, indexers.launcher),
];
const entries = computed(() => parts.flatMap((p) => p.entries.value));
const search = computed(() => createSearch(entries.value));

// After a list changes, its index is made again while the page is idle, not at the next key
// stroke; a few searches then run the matcher once, so the first key stroke finds it compiled.
// The pinyin dictionary too loads then, not while the page draws its first lists.
const INDEX_DELAY_MS = 300;
const WARM_QUERIES = ['s', 'sh', 'shu', '1', '10.'];
let indexTimer: ReturnType<typeof setTimeout> | undefined;
watch(
  () => [pinyinLoaded.value, ...parts.map((p) => p.list())],
  () => {
    clearTimeout(indexTimer);
    indexTimer = setTimeout(() => {
      void loadPinyin();
      // While the palette is open the user's own key strokes do this; a search of its own
      // leaves the palette's narrowing as it was.
      if (isPaletteOpen()) return;
      const warm = createSearch(entries.value);
      for (const q of WARM_QUERIES) warm(q, [], RESULT_LIMIT);
    }, INDEX_DELAY_MS);
  },
);

function loadRecent(): string[] {
  try {
    const value: unknown = JSON.parse(readLocal(RECENT_KEY) ?? '[]');
    return Array.isArray(value) ? value.filter((k): k is string => typeof k === 'string').slice(0, RECENT_MAX) : [];
  } catch {
    return [];
  }
}

export const palette = reactive({ query: '', active: 0, recent: loadRecent() });

export const results = computed(() => search.value(palette.query, palette.recent, RESULT_LIMIT));

export function isPaletteOpen(): boolean {
  return dialog.stack.includes(PALETTE_DIALOG);
}

/** Opens the palette with an empty query; never while the program is locked. */
export function openPalette(): void {
  if (state.locked) return;
  palette.query = '';
  palette.active = 0;
  openDialog(PALETTE_DIALOG);
  void loadPinyin();
  void loadLauncherItems();
}

export function closePalette(): void {
  closeDialog(PALETTE_DIALOG);
}

function remember(key: string): void {
  palette.recent = [key, ...palette.recent.filter((k) => k !== key)].slice(0, RECENT_MAX);
  writeLocal(RECENT_KEY, JSON.stringify(palette.recent));
}

/** Closes the palette and does the record's main action, or shows it in its page. */
export function pick(e: PaletteEntry, inPage: boolean): void {
  closePalette();
  remember(e.key);
  if (inPage) e.show();
  else void e.run();
}

/** Ctrl+K (Cmd+K on macOS keyboards), not together with Alt or Shift. */
export function isPaletteShortcut(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'k';
}
