import { describe, expect, it } from 'vitest';
import { formatSize } from './formatSize';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1 kB'],
    [1500, '1.5 kB'],
    [1449, '1.4 kB'],
    [1450, '1.5 kB'],
    [2_000_000, '2 MB'],
    [999_999, '1,000 kB'],
    [3.2e9, '3.2 GB'],
    [5e15, '5,000 TB'],
    [-1500, '-1.5 kB'],
    [-999, '-999 B'],
    [0.6, '1 B'],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
    [Number.NEGATIVE_INFINITY, ''],
  ])('%s bytes read %j', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });
});
