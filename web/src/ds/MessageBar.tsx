// A note, warning or failure in a bordered box. Warnings and errors are announced at once, notes
// politely, unless the caller announces the part that matters itself; dismissing the bar moves
// keyboard focus on rather than losing it with the bar.
import { useRef, type HTMLAttributes, type ReactNode } from 'react';
import { Button } from './Button';
import { focusTargetAround } from './focusable';
import { joinClasses } from './joinClasses';
import { StatusGlyph } from './StatusGlyph';

export type MessageBarVariant = 'info' | 'success' | 'warning' | 'error';

const FRAMES: Record<MessageBarVariant, string> = {
  info: 'border-info-border bg-info/10',
  success: 'border-success-border bg-success/10',
  warning: 'border-warning-border bg-warning/10',
  error: 'border-destructive-border bg-destructive/10',
};

export type MessageBarProps = Omit<HTMLAttributes<HTMLDivElement>, 'title'> & {
  variant?: MessageBarVariant;
  title?: ReactNode;
  actions?: ReactNode;
  onDismiss?: () => void;
  dismissLabel?: string;
  /** False: the bar is no live region (what it holds is read out by a region of the caller's). */
  announce?: boolean;
};

export function MessageBar({
  variant = 'info', title, actions, onDismiss, dismissLabel = 'Dismiss message', announce = true, className, children,
  ...rest
}: MessageBarProps) {
  const bar = useRef<HTMLDivElement>(null);
  const dismiss = () => {
    const next = bar.current ? focusTargetAround(bar.current) : null;
    onDismiss?.();
    queueMicrotask(() => next?.focus());
  };
  return (
    <div
      ref={bar}
      data-message-bar={variant}
      role={!announce ? undefined : variant === 'error' || variant === 'warning' ? 'alert' : 'status'}
      className={joinClasses(
        'flex flex-wrap items-start gap-x-3 gap-y-2 rounded-md border px-3 py-2 text-sm sm:flex-nowrap',
        FRAMES[variant],
        className,
      )}
      {...rest}
    >
      <StatusGlyph kind={variant} className="mt-0.5" />
      <div className="min-w-0 flex-1">
        {title ? <p className="font-semibold">{title}</p> : null}
        {children ? <div className="text-foreground/90">{children}</div> : null}
      </div>
      {actions ? <div className="flex basis-full flex-wrap gap-2 sm:basis-auto">{actions}</div> : null}
      {onDismiss ? (
        <Button variant="ghost" size="sm" aria-label={dismissLabel} onClick={dismiss} presentation={{ padInline: 'px-2' }}>
          <span aria-hidden="true">×</span>
        </Button>
      ) : null}
    </div>
  );
}
