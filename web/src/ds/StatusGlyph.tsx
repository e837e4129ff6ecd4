// A 16-pixel mark of an outcome or a step's state; named only when given a label.
import { motionSpin } from './classes';
import { statusPaths } from './glyphs';
import { joinClasses } from './joinClasses';

export type StatusKind = 'error' | 'info' | 'success' | 'warning' | 'running' | 'pending' | 'skipped';

const COLOURS: Record<StatusKind, string> = {
  error: 'text-destructive',
  info: 'text-info',
  success: 'text-success',
  warning: 'text-warning',
  running: 'text-primary',
  pending: 'text-muted-foreground',
  skipped: 'text-muted-foreground',
};
const BUILT_IN_LABELS: Partial<Record<StatusKind, string>> = {
  pending: 'To do',
  running: 'Running',
  skipped: 'Skipped: already there or not needed',
};

export type StatusGlyphProps = { kind: StatusKind; label?: string; className?: string };

export function StatusGlyph({ kind, label, className }: StatusGlyphProps) {
  const name = label ?? BUILT_IN_LABELS[kind];
  const naming = name ? { role: 'img', 'aria-label': name } : { 'aria-hidden': true as const };
  const classes = (extra?: string) => joinClasses('size-4 shrink-0', COLOURS[kind], extra, className);
  const title = name ? <title>{name}</title> : null;

  if (kind === 'running') {
    // A turning ring, or a still ellipsis when motion is reduced.
    return (
      <>
        <svg viewBox="0 0 24 24" fill="none" {...naming} className={classes(joinClasses(motionSpin, 'motion-reduce:hidden'))}>
          {title}
          <circle cx="12" cy="12" r="9" stroke="currentColor" strokeWidth="3" opacity="0.25" />
          <path d="M12 3a9 9 0 0 1 9 9" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
        </svg>
        <svg viewBox="0 0 24 24" fill="currentColor" {...naming} className={classes('hidden motion-reduce:block')}>
          {title}
          <circle cx="5" cy="12" r="2" />
          <circle cx="12" cy="12" r="2" />
          <circle cx="19" cy="12" r="2" />
        </svg>
      </>
    );
  }
  return (
    <svg viewBox="0 0 24 24" {...naming} className={classes()}>
      {title}
      {kind === 'pending' ? (
        <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeWidth="2" />
      ) : kind === 'skipped' ? (
        <path d="M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM8 12h8" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
      ) : (
        <path d={statusPaths[kind]} fill="currentColor" />
      )}
    </svg>
  );
}
