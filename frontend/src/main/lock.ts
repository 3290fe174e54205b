// Lock screen, page lock and unlock, and the idle timer.
import { reactive } from 'vue';
import { call } from '../bridge';
import { plainErrorText, showError, showToast } from '../toast';
import { closeAllDialogs } from './dialog';
import { closeMenu } from './menu';
import { hideAllPasswords } from './reveal';
import { state } from './state';

export const lockUi = reactive({ password: '', error: '', focusSeq: 0 });

let idleTimer: ReturnType<typeof setTimeout> | undefined;

/** Hooks the unlock uses to reload settings and data, set by the page entry. */
export const lockHooks = {
  reload: async (): Promise<void> => {},
};

export function clearIdle(): void {
  clearTimeout(idleTimer);
  idleTimer = undefined;
}

export function idleArmed(): boolean {
  return state.hasAppPassword && state.lockIdleMinutes > 0 && !state.locked;
}

export function restartIdle(): void {
  clearIdle();
  if (!idleArmed()) return;
  idleTimer = setTimeout(() => void pageLock(true), state.lockIdleMinutes * 60000);
}

const ACTIVITY = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'scroll'];

export function watchActivity(target: Document): void {
  const onActivity = () => {
    if (idleArmed()) restartIdle();
  };
  for (const name of ACTIVITY) target.addEventListener(name, onActivity, { passive: true, capture: true });
}

export function showLockScreen(): void {
  closeAllDialogs();
  closeMenu();
  clearIdle();
  lockUi.password = '';
  lockUi.error = '';
  hideAllPasswords();
  state.locked = true;
  lockUi.focusSeq++;
}

export async function pageLock(idle: boolean): Promise<void> {
  if (!state.hasAppPassword) {
    showError('请先设置程序密码');
    return;
  }
  showLockScreen();
  try {
    await call(state.lockMinimizeTray ? 'LockAndMaybeTray' : 'Lock');
    showToast(idle ? '已自动锁界面' : '已锁界面');
  } catch (err) {
    showError(plainErrorText(err));
  }
}

export async function pageUnlock(): Promise<boolean> {
  lockUi.error = '';
  try {
    await call('Unlock', lockUi.password);
  } catch (err) {
    lockUi.error = plainErrorText(err) || '密码错误';
    lockUi.focusSeq++;
    return false;
  }
  state.locked = false;
  lockUi.password = '';
  try {
    await lockHooks.reload();
  } catch (err) {
    showError(plainErrorText(err));
    return true;
  }
  restartIdle();
  showToast('已解锁');
  return true;
}
