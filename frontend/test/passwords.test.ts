// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLEAR_SECRET_MS, clearSecret, copySecret, copyText } from '../src/main/clipboard';
import { GENERATED_LENGTH, generatePassword } from '../src/main/passwords';

describe('generated passwords', () => {
  it('have the length and every class, and differ', () => {
    const seen = new Set<string>();
    for (let i = 0; i < 200; i++) {
      const p = generatePassword();
      expect(p).toHaveLength(GENERATED_LENGTH);
      for (const re of [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/]) expect(p).toMatch(re);
      expect(p).not.toMatch(/[lIO01\s]/);
      seen.add(p);
    }
    expect(seen.size).toBe(200);
  });

  it('draws without bias: random words beyond the last full range are drawn again', () => {
    // 0xffffffff lies past the last multiple of every alphabet size, so it is never used.
    const words = [0xffffffff, 5];
    let i = 0;
    const p = generatePassword(4, (a) => {
      a[0] = words[i++ % words.length];
    });
    expect(p).toHaveLength(4);
  });
});

// The clipboard of jsdom is absent: a stand-in that can also refuse reads or writes, as a
// browser does without permission or focus.
function fakeClipboard() {
  const board = { text: '', canRead: true, canWrite: true };
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      readText: async () => {
        if (!board.canRead) throw new Error('denied');
        return board.text;
      },
      writeText: async (t: string) => {
        if (!board.canWrite) throw new Error('not focused');
        board.text = t;
      },
    },
  });
  return board;
}

describe('a copied password', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('is cleared after 30 s while it is still on the clipboard', async () => {
    const board = fakeClipboard();
    await copySecret('s3cret');
    expect(board.text).toBe('s3cret');
    await vi.advanceTimersByTimeAsync(CLEAR_SECRET_MS - 1);
    expect(board.text).toBe('s3cret');
    await vi.advanceTimersByTimeAsync(1);
    expect(board.text).toBe('');
  });

  it('is left alone once something else was copied, here or elsewhere', async () => {
    const board = fakeClipboard();
    await copySecret('s3cret');
    await copyText('web-01');
    await vi.advanceTimersByTimeAsync(CLEAR_SECRET_MS);
    expect(board.text).toBe('web-01');

    await copySecret('s3cret');
    board.text = 'copied in another program';
    await vi.advanceTimersByTimeAsync(CLEAR_SECRET_MS);
    expect(board.text).toBe('copied in another program');
  });

  it('is cleared when the clipboard cannot be read, and once the page has the focus again', async () => {
    const board = fakeClipboard();
    await copySecret('s3cret');
    board.canRead = false;
    board.canWrite = false;
    await vi.advanceTimersByTimeAsync(CLEAR_SECRET_MS);
    expect(board.text).toBe('s3cret');
    board.canWrite = true;
    window.dispatchEvent(new Event('focus'));
    await vi.waitFor(() => expect(board.text).toBe(''));
    await clearSecret(); // nothing left to do
    expect(board.text).toBe('');
  });
});
