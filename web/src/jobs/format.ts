// Number, time and path texts for the progress and outcome views and the pages.

const countFormat = new Intl.NumberFormat('en-US');

// Digit groups with commas whatever the user's language, so counts read the same everywhere.
export function formatCount(count: number): string {
  return countFormat.format(count);
}

export function formatPercent(share: number): string {
  const percent = Math.min(100, Math.max(0, Math.floor(share * 100)));
  return `${percent}%`;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

export function formatDuration(seconds: number): string {
  // Math.round rounds halves upwards, as wanted; NaN and negatives read as no time.
  const t = Math.max(0, Math.round(seconds)) || 0;
  if (t < 60) return `${t} s`;
  if (t < 3600) return `${Math.floor(t / 60)} min ${twoDigits(t % 60)} s`;
  return `${Math.floor(t / 3600)} h ${twoDigits(Math.floor((t % 3600) / 60))} min`;
}

// Long paths lose their middle, keeping more of the end, where the file's own name is.
export function shortenPath(path: string, max = 56): string {
  if (path.length <= max) return path;
  const keep = max - 1;
  const tail = Math.ceil(keep * 0.6);
  const head = keep - tail;
  return `${path.slice(0, head)}\u2026${path.slice(path.length - tail)}`;
}

export function baseName(path: string | null): string {
  if (path === null) return '';
  const pieces = path.split(/[/\\]/).filter((piece) => piece !== '');
  return pieces.length > 0 ? pieces[pieces.length - 1] : path;
}
