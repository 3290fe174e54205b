// Copy to the clipboard with the page's toasts. A copied password is taken off the clipboard
// after CLEAR_SECRET_MS, unless something else was copied meanwhile.
import { showError, showToast } from '../toast';

export const CLEAR_SECRET_MS = 30_000;

// The password the page put on the clipboard and has still to clear.
let secret: { text: string; timer: ReturnType<typeof setTimeout> } | null = null;

function forgetSecret(): void {
  if (secret) clearTimeout(secret.timer);
  secret = null;
}

function copyBySelection(text: string): boolean {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  let done = false;
  try {
    done = document.execCommand('copy');
  } catch {
    done = false;
  }
  area.remove();
  return done;
}

export async function copyQuiet(text: string): Promise<boolean> {
  // Another copy replaces the password: there is nothing of ours left to clear.
  if (secret && secret.text !== text) forgetSecret();
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyBySelection(text);
  }
}

export async function copyText(text: string, okText = '已复制'): Promise<boolean> {
  const done = await copyQuiet(text);
  if (done) showToast(okText);
  else showError('复制失败');
  return done;
}

/** Copies a password and clears it from the clipboard after CLEAR_SECRET_MS. */
export async function copySecret(text: string): Promise<boolean> {
  const done = await copyText(text, `已复制密码，${CLEAR_SECRET_MS / 1000} 秒后从剪贴板清除`);
  if (done && text) {
    forgetSecret();
    secret = { text, timer: setTimeout(() => void clearSecret(), CLEAR_SECRET_MS) };
  }
  return done;
}

/**
 * Clears the copied password if the clipboard still holds it. A clipboard that cannot be read is
 * cleared too (the page copied nothing since); one that cannot be written while another window
 * has the focus is cleared when the page gets it back.
 */
export async function clearSecret(): Promise<void> {
  if (!secret) return;
  const { text } = secret;
  let current: string | null = null;
  try {
    current = await navigator.clipboard.readText();
  } catch {
    current = null;
  }
  if (secret?.text !== text) return;
  if (current !== null && current !== text) {
    forgetSecret();
    return;
  }
  try {
    await navigator.clipboard.writeText('');
    if (secret?.text === text) forgetSecret();
  } catch {
    window.addEventListener('focus', () => void clearSecret(), { once: true });
  }
}
