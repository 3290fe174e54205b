import { describe, expect, it } from 'vitest';
import { MAX_NAME_CHARS, NAME_TOO_LONG, PORT_INVALID, nameError, parsePort, portError } from '../src/main/validate';

describe('typed ports', () => {
  it.each([
    ['', 0],
    ['  ', 0],
    ['22', 22],
    [' 2323 ', 2323],
    ['1', 1],
    ['65535', 65535],
    ['0', null],
    ['65536', null],
    ['70000', null],
    ['abc', null],
    ['22a', null],
    ['-1', null],
    ['2.5', null],
    ['1e3', null],
    ['000022', null],
  ])('%j → %j', (field, port) => {
    expect(parsePort(field)).toBe(port);
    expect(portError(field)).toBe(port === null ? PORT_INVALID : '');
  });
});

describe('names', () => {
  it('takes up to the limit in characters, astral ones counted once', () => {
    expect(nameError('x'.repeat(MAX_NAME_CHARS))).toBe('');
    expect(nameError('名'.repeat(MAX_NAME_CHARS))).toBe('');
    expect(nameError('😀'.repeat(MAX_NAME_CHARS))).toBe('');
    expect(nameError(' web '.padEnd(MAX_NAME_CHARS + 2))).toBe('');
    expect(nameError('x'.repeat(MAX_NAME_CHARS + 1))).toBe(NAME_TOO_LONG);
    expect(nameError('x'.repeat(5000))).toBe(NAME_TOO_LONG);
  });
});
