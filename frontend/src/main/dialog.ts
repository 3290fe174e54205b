// Dialogs of the main window: one at a time; opening one hides any other. The asking dialog
// (confirm, prompt, pass phrase) answers through a promise so flows read top to bottom.
import { reactive } from 'vue';

export const dialog = reactive({ name: null as string | null, seq: 0 });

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
});

export const ask = reactive(blankAsk());

let pending: ((answer: string | null) => void) | null = null;

function settle(answer: string | null): void {
  const resolve = pending;
  pending = null;
  resolve?.(answer);
}

export function openDialog(name: string): void {
  settle(null);
  dialog.name = name;
  dialog.seq++;
}

export function closeDialog(): void {
  settle(null);
  dialog.name = null;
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
  dialog.name = null;
}

export async function askConfirm(text: string, title = '确认'): Promise<boolean> {
  return (await openAsk({ kind: 'confirm', title, text })) !== null;
}

export function askPrompt(title: string, preset = '', maxLength = 64): Promise<string | null> {
  return openAsk({ kind: 'prompt', title, value: preset, maxLength });
}

/** A password field that may stay empty (a file's own password); no strength rule. */
export function askSecret(title: string, hint: string, label: string): Promise<string | null> {
  return openAsk({ kind: 'secret', title, hint, label });
}

export function askPassphrase(title: string, hint: string, needConfirm: boolean): Promise<string | null> {
  return openAsk({ kind: 'passphrase', title, hint, needConfirm, label: '口令' });
}
