// One-line message at the bottom of a page; a new message replaces the old one.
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

export const toast = reactive({ text: '', kind: 'info' as ToastKind, visible: false, action: null as ToastAction | null });

let timer: ReturnType<typeof setTimeout> | undefined;

export function showToast(text: string, kind: ToastKind = 'info', ms = TOAST_MS, action: ToastAction | null = null): void {
  toast.text = text;
  toast.kind = kind;
  toast.action = action;
  toast.visible = true;
  clearTimeout(timer);
  timer = setTimeout(
    () => {
      toast.visible = false;
    },
    action ? Math.max(ms, ACTION_TOAST_MS) : ms,
  );
}

export function showError(text: string, ms = TOAST_MS, action: ToastAction | null = null): void {
  showToast(text, 'error', ms, action);
}

/** Runs the message's action and closes the message. */
export function runToastAction(): void {
  const action = toast.action;
  toast.visible = false;
  toast.action = null;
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
