// Health checks after the window was shown again: a stuck bridge or store reloads the page.
import { call, isMissingMethod } from '../bridge';
import { restartIdle } from './lock';

const PING_LIMIT_MS = 2000;
const VISIBLE_GAP_MS = 5000;

async function ping(): Promise<boolean> {
  const attempt = (async () => {
    try {
      return (await call<unknown>('PingDB')) !== false;
    } catch (err) {
      if (!isMissingMethod(err)) return false;
      return (await call<unknown>('IsDBReady')) === true;
    }
  })().catch(() => false);
  const limit = new Promise<boolean>((resolve) => setTimeout(() => resolve(false), PING_LIMIT_MS));
  return Promise.race([attempt, limit]);
}

function log(text: string): void {
  call('DiagLog', text).catch(() => {});
}

export async function onWake(): Promise<void> {
  log('wake event');
  await call('UIAckWake').catch(() => {});
  const ok = await ping();
  log('wake ping ok=' + ok);
  if (ok) {
    restartIdle();
    return;
  }
  log('wake soft reload');
  window.location.reload();
}

let wasHidden = false;
let lastCheck = 0;

export function watchVisibility(): void {
  document.addEventListener('visibilitychange', async () => {
    if (document.visibilityState === 'hidden') {
      wasHidden = true;
      return;
    }
    if (!wasHidden || Date.now() - lastCheck < VISIBLE_GAP_MS) return;
    wasHidden = false;
    lastCheck = Date.now();
    await call('UIAckWake').catch(() => {});
    if (await ping()) restartIdle();
    else window.location.reload();
  });
}
