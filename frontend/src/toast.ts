// One-line message at the bottom of a page; a new message replaces the old one.
import { reactive } from 'vue';

export type ToastKind = 'info' | 'error';

export const TOAST_MS = 3200;

export const toast = reactive({ text: '', kind: 'info' as ToastKind, visible: false });

let timer: ReturnType<typeof setTimeout> | undefined;

export function showToast(text: string, kind: ToastKind = 'info', ms = TOAST_MS): void {
  toast.text = text;
  toast.kind = kind;
  toast.visible = true;
  clearTimeout(timer);
  timer = setTimeout(() => {
    toast.visible = false;
  }, ms);
}

export function showError(text: string, ms = TOAST_MS): void {
  showToast(text, 'error', ms);
}

/** The text of a failed call, as the page shows it. */
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** The text of a failed call without a leading "Error: ", as group moves and unlock show it. */
export function plainErrorText(err: unknown): string {
  return errorText(err).replace(/^Error:\s*/, '');
}
