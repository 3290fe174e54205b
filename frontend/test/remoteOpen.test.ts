// Rules of opening hosts in a terminal and whole groups.
import { describe, expect, it } from 'vitest';
import { groupConfirmText, opensInTerminal } from '../src/main/remoteOpen';

describe('opening a whole group', () => {
  it('asks only above ten hosts', () => {
    expect(groupConfirmText('生产', 10)).toBe('');
    expect(groupConfirmText('生产', 11)).toBe('确定要打开分组「生产」中的全部 11 个远程吗？');
  });
});

describe('terminal offer', () => {
  it.each([
    ['ssh', true],
    ['', true],
    ['serial', true],
    [' RDP ', false],
  ])('type %j opens in a terminal: %s', (type, want) => {
    expect(opensInTerminal({ type })).toBe(want);
  });
});
