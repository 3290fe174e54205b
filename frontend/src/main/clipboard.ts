// Copy to the clipboard with the page's toasts.
import { showError, showToast } from '../toast';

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
