// One-line message at the bottom of a page; a new message replaces the old one. An error stays
// long enough to be read, and while the pointer rests on it; × closes it.
import { reactive } from 'vue';

export type ToastKind = 'info' | 'error';

/** A button in the message that offers the next step. */
export interface ToastAction {
  label: string;
  run: () => void;
}

export const TOAST_MS = 3200;
// Long enough to reach the button.
export const ACTION_TOAST_MS = 8000;

// An error stays at least this long, longer when its text is long.
export const ERROR_TOAST_MS = 8000;

/** How long an error stays: about a quarter second per character, at least ERROR_TOAST_MS. */
export function errorToastMs(text: string): number {
  return Math.max(ERROR_TOAST_MS, 2000 + [...text].length * 250);
}

export const toast = reactive({ text: '', kind: 'info' as ToastKind, visible: false, action: null as ToastAction | null });

let timer: ReturnType<typeof setTimeout> | undefined;
// How long the shown message stays once the pointer leaves it.
let shownMs = TOAST_MS;

function hideLater(ms: number): void {
  clearTimeout(timer);
  timer = setTimeout(() => {
    toast.visible = false;
  }, ms);
}

export function showToast(text: string, kind: ToastKind = 'info', ms = TOAST_MS, action: ToastAction | null = null): void {
  toast.text = text;
  toast.kind = kind;
  toast.action = action;
  toast.visible = true;
  shownMs = Math.max(ms, action ? ACTION_TOAST_MS : 0, kind === 'error' ? errorToastMs(text) : 0);
  hideLater(shownMs);
}

export function showError(text: string, ms = TOAST_MS, action: ToastAction | null = null): void {
  showToast(text, 'error', ms, action);
}

/** The pointer rests on the message: it stays until the pointer leaves. */
export function holdToast(): void {
  clearTimeout(timer);
}

/** The pointer left the message: it stays its full time again. */
export function releaseToast(): void {
  if (toast.visible) hideLater(shownMs);
}

export function closeToast(): void {
  clearTimeout(timer);
  toast.visible = false;
  toast.action = null;
}

/** Runs the message's action and closes the message. */
export function runToastAction(): void {
  const action = toast.action;
  closeToast();
  action?.run();
}

/** The text of a failed call, as the page shows it. */
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** The text of a failed call without a leading "Error: ", as group moves and unlock show it. */
export function plainErrorText(err: unknown): string {
  return errorText(err).replace(/^Error:\s*/, '');
}
