// Dialogs of the main window. They stack: a dialog opened from inside another (a confirmation,
// the file picker) lies on top of it, and closing it returns to the one below with its edits
// kept. A dialog that a late answer brings (a slow tool's result) never covers the one the user
// is working in: it waits until the user's dialogs are closed, and a message offers it at once.
// The asking dialog (confirm, prompt, pass phrase) answers through a promise so flows read top
// to bottom.
import { reactive, watch } from 'vue';
import { showToast, ACTION_TOAST_MS } from '../toast';

export const dialog = reactive({
  /** Open dialogs, bottom first; only the top one takes keys and clicks. */
  stack: [] as string[],
  /** The top dialog, or null when none is open. */
  name: null as string | null,
  /** The dialog opened last and a count of openings, so that forms fill themselves on open. */
  opened: '',
  seq: 0,
  /** Dialogs of late answers, opened in turn once no dialog is open. */
  waiting: [] as string[],
});

export type AskKind = 'confirm' | 'prompt' | 'passphrase' | 'secret';

/** The asking dialog's fields before a question fills them in. */
const blankAsk = () => ({
  kind: 'confirm' as AskKind,
  title: '',
  text: '',
  hint: '',
  label: '',
  value: '',
  confirmValue: '',
  needConfirm: false,
  maxLength: 0,
  error: '',
  okLabel: '确定',
  cancelLabel: '取消',
  danger: false,
  /** A prompt's check of its answer: the message that refuses it, or "". */
  check: null as ((value: string) => string) | null,
});

export const ask = reactive(blankAsk());

let pending: ((answer: string | null) => void) | null = null;

function settle(answer: string | null): void {
  const resolve = pending;
  pending = null;
  resolve?.(answer);
}

const changeChecks = new Map<string, () => boolean>();

function showTop(): void {
  dialog.name = dialog.stack.at(-1) ?? null;
}

/** Opens a dialog the user asked for, on top of any open one. */
export function openDialog(name: string): void {
  if (name === 'ask' && dialog.stack.includes('ask')) settle(null);
  dialog.stack = [...dialog.stack.filter((n) => n !== name), name];
  dialog.waiting = dialog.waiting.filter((n) => n !== name);
  dialog.opened = name;
  dialog.seq++;
  showTop();
}

/**
 * Opens a dialog that an answer arriving later brings. With a dialog open it waits for the
 * user's dialogs to close; the message names it and its button opens it on top at once.
 * True when it opened at once.
 */
export function openWhenFree(name: string, label: string): boolean {
  if (dialog.stack.length === 0) {
    openDialog(name);
    return true;
  }
  if (!dialog.waiting.includes(name)) dialog.waiting = [...dialog.waiting, name];
  showToast(`${label}，关闭当前对话框后显示`, 'info', ACTION_TOAST_MS, { label: '查看', run: () => openDialog(name) });
  return false;
}

/** Closes a dialog (the top one when none is named) without asking; edits in it are dropped. */
export function closeDialog(name: string | null = dialog.name): void {
  if (name === null || !dialog.stack.includes(name)) return;
  if (name === 'ask') settle(null);
  dialog.stack = dialog.stack.filter((n) => n !== name);
  showTop();
  openWaiting();
}

/**
 * Closes every dialog the user opened (the lock screen drops them); a waiting one opens then,
 * drawn once the page is unlocked.
 */
export function closeAllDialogs(): void {
  settle(null);
  dialog.stack = [];
  showTop();
  openWaiting();
}

function openWaiting(): void {
  if (dialog.stack.length > 0 || dialog.waiting.length === 0) return;
  const [next, ...rest] = dialog.waiting;
  dialog.waiting = rest;
  openDialog(next);
}

/** Runs `fill` each time the named dialog is opened (not when a dialog on top of it closes). */
export function onDialogOpen(name: string, fill: () => unknown): void {
  watch(
    () => dialog.seq,
    () => {
      if (dialog.opened === name) void fill();
    },
  );
}

/** A dialog tells whether it holds edits not saved yet; closing it then asks first. */
export function watchChanges(name: string, changed: () => boolean): () => void {
  changeChecks.set(name, changed);
  return () => {
    if (changeChecks.get(name) === changed) changeChecks.delete(name);
  };
}

export function hasChanges(name: string): boolean {
  return changeChecks.get(name)?.() === true;
}

/** Closes a dialog the way the user asks to (Escape, ×, 取消): unsaved edits are confirmed first. */
export async function requestClose(name: string | null = dialog.name): Promise<void> {
  if (name === null) return;
  if (hasChanges(name) && !(await askConfirm('有未保存的修改，确定放弃吗？', '放弃修改', { ok: '放弃修改', cancel: '继续编辑' }))) return;
  closeDialog(name);
}

/** The values a form had when its dialog opened; changed() compares the form with them. */
export function formChanges(read: () => unknown) {
  let clean: string | null = null;
  return {
    mark: () => void (clean = JSON.stringify(read())),
    changed: () => clean !== null && JSON.stringify(read()) !== clean,
  };
}

function openAsk(fields: Partial<typeof ask>): Promise<string | null> {
  openDialog('ask');
  Object.assign(ask, blankAsk(), fields);
  return new Promise((resolve) => {
    pending = resolve;
  });
}

/** Answers the asking dialog (the OK button); null cancels. */
export function answerAsk(answer: string | null): void {
  settle(answer);
  closeDialog('ask');
}

export interface ConfirmButtons {
  ok?: string;
  cancel?: string;
  danger?: boolean;
}

export async function askConfirm(text: string, title = '确认', buttons: ConfirmButtons = {}): Promise<boolean> {
  const answer = await openAsk({
    kind: 'confirm',
    title,
    text,
    okLabel: buttons.ok ?? '确定',
    cancelLabel: buttons.cancel ?? '取消',
    danger: buttons.danger === true,
  });
  return answer !== null;
}

/** "确认删除远程「web-09」？": asks before a record of the family named by `noun` is deleted. */
export function askDelete(noun: string, name: string): Promise<boolean> {
  return askConfirm(deleteQuestion(noun, name), '删除' + noun, { ok: '删除', danger: true });
}

export function deleteQuestion(noun: string, name: string): string {
  return `确认删除${noun}「${name.trim() || '无标题'}」？`;
}

/** Asks for a line of text; `check` may refuse an answer, which keeps the prompt open. */
export function askPrompt(
  title: string,
  preset = '',
  maxLength = 64,
  check: ((value: string) => string) | null = null,
): Promise<string | null> {
  return openAsk({ kind: 'prompt', title, value: preset, maxLength, check });
}

/** A password field that may stay empty (a file's own password); no strength rule. */
export function askSecret(title: string, hint: string, label: string): Promise<string | null> {
  return openAsk({ kind: 'secret', title, hint, label });
}

export function askPassphrase(title: string, hint: string, needConfirm: boolean): Promise<string | null> {
  return openAsk({ kind: 'passphrase', title, hint, needConfirm, label: '口令' });
}
