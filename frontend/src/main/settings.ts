// The settings: loading into the page state, and the checks of the settings dialog.
import { call } from '../bridge';
import { refreshSize } from './data';
import { restartIdle } from './lock';
import type { Settings } from './records';
import { hideAllPasswords } from './reveal';
import { state } from './state';

export const IDLE_CHOICES = [0, 1, 3, 5, 10, 15, 30, 60];

export interface PasswordForm {
  newPassword: string;
  confirmPassword: string;
  clear: boolean;
  lockMinimizeTray: boolean;
  lockIdleMinutes: number;
}

/** The message that stops a save of the settings dialog, or "" when it may go ahead. */
export function settingsError(f: PasswordForm, hasPassword: boolean): string {
  if (f.newPassword !== '' || f.confirmPassword !== '') {
    if (f.newPassword !== f.confirmPassword) return '两次程序密码不一致';
    if ([...f.newPassword].length < 4) return '程序密码至少 4 位';
  }
  if (f.clear && f.newPassword !== '') return '请勿同时设置与清除程序密码';
  const willHave = f.newPassword !== '' || (hasPassword && !f.clear);
  if ((f.lockMinimizeTray || f.lockIdleMinutes > 0) && !willHave) return '使用锁界面功能前，请先设置程序密码';
  return '';
}

/** Keeps the lock settings in the page state and refreshes what depends on them. */
export function applySettings(s: Settings): void {
  state.hasAppPassword = s.hasAppPassword === true;
  state.lockMinimizeTray = s.lockMinimizeTray === true;
  state.lockIdleMinutes = Number(s.lockIdleMinutes) || 0;
  hideAllPasswords();
  restartIdle();
}

/** Reads the settings into the page state, and the store's path and size. */
export async function loadSettings(): Promise<Settings> {
  const s = await call<Settings>('GetSettings');
  applySettings(s);
  try {
    state.dbPath = String((await call<unknown>('GetDbPath')) ?? '');
  } catch {
    // The status bar keeps its last path.
  }
  void refreshSize();
  return s;
}

/** Saves a new remote-desktop launch mode at once, leaving every other setting as stored. */
export async function saveLaunchMode(mode: string): Promise<void> {
  const s = await call<Settings>('GetSettings');
  await call('SaveSettings', {
    ...s,
    rdpLaunchMode: mode === 'file' ? 'file' : 'legacy',
    appPassword: '',
    clearAppPassword: false,
    hasAppPassword: false,
  });
}
