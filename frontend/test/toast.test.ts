import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ERROR_TOAST_MS, TOAST_MS, closeToast, errorToastMs, holdToast, releaseToast, showError, showToast, toast } from '../src/toast';

describe('toast time', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    closeToast();
    vi.useRealTimers();
  });

  it('keeps an error long enough to read, a long one longer, and a short notice short', () => {
    showToast('已保存');
    vi.advanceTimersByTime(TOAST_MS);
    expect(toast.visible).toBe(false);

    // A caller's shorter time does not cut an error.
    showError('无法打开 /x：文件或文件夹不存在', 2200);
    vi.advanceTimersByTime(ERROR_TOAST_MS - 1);
    expect(toast.visible).toBe(true);
    vi.advanceTimersByTime(1);
    expect(toast.visible).toBe(false);

    const long = '错'.repeat(100);
    expect(errorToastMs(long)).toBeGreaterThan(ERROR_TOAST_MS);
    showError(long);
    vi.advanceTimersByTime(errorToastMs(long) - 1);
    expect(toast.visible).toBe(true);
  });

  it('stays while the pointer rests on it and closes by ×', () => {
    showError('未找到程序 xfreerdp（请安装软件包 freerdp2-x11）');
    holdToast();
    vi.advanceTimersByTime(10 * ERROR_TOAST_MS);
    expect(toast.visible).toBe(true);
    releaseToast();
    vi.advanceTimersByTime(ERROR_TOAST_MS - 1);
    expect(toast.visible).toBe(true);
    closeToast();
    expect(toast.visible).toBe(false);
  });
});
