// Byte counts as people read them: steps of 1000, at most one fraction digit, in the web view's
// own language.
const UNITS = ['B', 'kB', 'MB', 'GB', 'TB'] as const;

export function formatSize(n: number): string {
  if (!Number.isFinite(n)) return '';
  let value = Math.abs(n);
  let unit = 0;
  // The unit is chosen before rounding: 999,999 bytes is "1,000 kB", not "1 MB".
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const digits = new Intl.NumberFormat(undefined, { maximumFractionDigits: unit === 0 ? 0 : 1 }).format(value);
  return `${n < 0 ? '-' : ''}${digits} ${UNITS[unit]}`;
}
