import { describe, expect, it } from 'vitest';
import { baseName, formatCount, formatDuration, formatPercent, shortenPath } from './format';

describe('formatters', () => {
  it.each([
    [0, '0 s'],
    [42, '42 s'],
    [59.4, '59 s'],
    [59.5, '1 min 00 s'],
    [65, '1 min 05 s'],
    [3599.4, '59 min 59 s'],
    [3600, '1 h 00 min'],
    [7415, '2 h 03 min'],
    [-3, '0 s'],
  ])('formatDuration(%s) is %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it.each([
    [0, '0%'],
    [0.5, '50%'],
    [0.999, '99%'],
    [1, '100%'],
    [1.2, '100%'],
    [-0.1, '0%'],
  ])('formatPercent(%s) is %s', (share, text) => {
    expect(formatPercent(share)).toBe(text);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1234, '1,234'],
    [1234567, '1,234,567'],
  ])('formatCount(%s) is %s', (count, text) => {
    expect(formatCount(count)).toBe(text);
  });

  it('shortenPath keeps up to the maximum and cuts the middle beyond it', () => {
    const exact = 'a'.repeat(56);
    expect(shortenPath(exact)).toBe(exact);
    const long = 'H'.repeat(22) + 'x' + 'T'.repeat(34);
    expect(long).toHaveLength(57);
    const short = shortenPath(long);
    expect(short).toBe('H'.repeat(22) + '\u2026' + 'T'.repeat(33));
    expect(short).toHaveLength(56);
    expect(shortenPath('abcdefghijk', 6)).toBe('ab\u2026ijk');
  });

  it.each<[string | null, string]>([
    [null, ''],
    ['/home/u/report.orxz', 'report.orxz'],
    ['/home/u/folder/', 'folder'],
    ['C:\\Users\\u\\report.zip', 'report.zip'],
    ['/', '/'],
    ['name', 'name'],
  ])('baseName(%j) is %j', (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});
