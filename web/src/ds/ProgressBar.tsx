// A bar for the share of work done; without a finite value it shows that work is under way
// without claiming how much.
import type { HTMLAttributes, ReactNode } from 'react';
import { motionFill, motionPulse } from './classes';
import { joinClasses } from './joinClasses';

export type ProgressVariant = 'primary' | 'success' | 'warning' | 'destructive' | 'info';

const FILLS: Record<ProgressVariant, string> = {
  primary: 'bg-primary',
  success: 'bg-success',
  warning: 'bg-warning',
  destructive: 'bg-destructive',
  info: 'bg-info',
};
const TRACKS = { xs: 'h-0.5', sm: 'h-1', md: 'h-2' } as const;

export type ProgressBarProps = Omit<HTMLAttributes<HTMLDivElement>, 'children'> & {
  value?: number | null;
  label: string;
  /** true: the rounded value with "%"; a text: that text. */
  valueText?: boolean | string;
  variant?: ProgressVariant;
  size?: keyof typeof TRACKS;
  children?: ReactNode;
};

export function ProgressBar({
  value, label, valueText, variant = 'primary', size = 'sm', className, ...rest
}: ProgressBarProps) {
  const determinate = typeof value === 'number' && Number.isFinite(value);
  const held = determinate ? Math.min(100, Math.max(0, value)) : 0;
  const rounded = Math.round(held);
  const text =
    typeof valueText === 'string' ? valueText : valueText === true && determinate ? `${rounded}%` : undefined;
  return (
    <div className={joinClasses('flex items-center gap-2', className)} {...rest}>
      <div
        role="progressbar"
        aria-label={label}
        aria-valuemin={determinate ? 0 : undefined}
        aria-valuemax={determinate ? 100 : undefined}
        aria-valuenow={determinate ? rounded : undefined}
        aria-valuetext={text}
        className={joinClasses('relative flex-1 overflow-hidden rounded-full bg-muted', TRACKS[size])}
      >
        {/* Two elements, never one reused: the determinate fill must not grow out of the
            indeterminate one's third of the track through its width transition. */}
        {determinate ? (
          <div
            key="value"
            data-fill=""
            className={joinClasses('h-full rounded-full', FILLS[variant], motionFill)}
            style={{ width: `${held}%` }}
          />
        ) : (
          <div
            key="unknown"
            data-fill=""
            className={joinClasses('absolute inset-y-0 left-1/4 w-1/3 rounded-full', FILLS[variant], motionPulse)}
          />
        )}
      </div>
      {text !== undefined ? (
        <span aria-hidden="true" className="text-xs text-muted-foreground tabular-nums">
          {text}
        </span>
      ) : null}
    </div>
  );
}
