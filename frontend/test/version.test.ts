import { describe, expect, it } from 'vitest';
import { formatVersion } from '../src/version';

describe('formatVersion', () => {
  it.each([
    ['', 'dev', '开发版'],
    ['dev', 'dev', '开发版'],
    [null, 'dev', '开发版'],
    ['V261206', '26.12.06', '构建 V261206'],
    ['261206', '26.12.06', '构建 261206'],
    ['V2612061', '2612061', '构建 V2612061'],
    ['V1.2.3', '1.2.3', '构建 V1.2.3'],
    ['v261206', 'v261206', '构建 v261206'],
    ['nightly', 'nightly', '构建 nightly'],
    ['V', 'V', '构建 V'],
  ])('%j shows %j with tooltip %j', (answer, text, title) => {
    expect(formatVersion(answer)).toEqual({ text, title });
  });
});
