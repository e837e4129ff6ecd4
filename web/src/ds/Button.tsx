// The design system's button, also drawn as a link when given `href`. A busy button keeps its
// width, ignores clicks and announces its busy label through a live region that follows it.
import type { AnchorHTMLAttributes, ButtonHTMLAttributes, MouseEvent, ReactNode, Ref } from 'react';
import { motionOpacity, slotClasses, targetWidth, type Presentation } from './classes';
import { LeavesSiteIcon } from './glyphs';
import { joinClasses } from './joinClasses';
import { LiveRegion } from './LiveRegion';
import { Placeholder, Spinner } from './Spinner';

export type ButtonVariant =
  | 'primary' | 'secondary' | 'outline' | 'ghost' | 'destructive' | 'success' | 'warning' | 'info'
  | 'destructive-outline' | 'link' | 'gradient';
export type ButtonSize = 'sm' | 'md' | 'lg' | 'icon';
export type ButtonSlot = 'layout' | 'height' | 'padInline' | 'text' | 'radius' | 'transition' | 'variant';

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-primary text-primary-foreground hover:opacity-90',
  secondary: 'bg-surface-2 text-foreground shadow-elevation-raised ring-1 ring-inset ring-line-strong hover:bg-muted',
  outline: 'bg-transparent text-foreground ring-1 ring-inset ring-border-control hover:bg-muted',
  ghost: 'bg-transparent text-foreground hover:bg-muted',
  destructive: 'bg-destructive text-destructive-foreground',
  success: 'bg-success text-success-foreground',
  warning: 'bg-warning text-warning-foreground',
  info: 'bg-info text-info-foreground',
  'destructive-outline': 'bg-transparent text-destructive ring-1 ring-inset ring-destructive/60',
  link: 'bg-transparent text-primary underline-offset-4 hover:underline',
  gradient:
    'border border-transparent text-primary-foreground [background:linear-gradient(hsl(var(--primary)),hsl(var(--primary)))_padding-box,linear-gradient(135deg,var(--primary-300),var(--primary-700))_border-box]',
};
const STRONG = new Set<ButtonVariant>(['primary', 'destructive', 'success', 'warning', 'info', 'gradient']);

// Heights never fall under the target size, which is 44 pixels on coarse pointers.
const SIZES: Record<ButtonSize, { height: string; padInline: string; text: string }> = {
  md: { height: 'min-h-[max(var(--control-height-md),var(--target-min))]', padInline: 'px-5', text: 'text-base' },
  sm: { height: 'min-h-[max(var(--control-height-sm),var(--target-min))]', padInline: 'px-3', text: 'text-sm' },
  lg: { height: 'min-h-[max(var(--control-height-lg),var(--target-min))]', padInline: 'px-7', text: 'text-lg' },
  icon: { height: 'size-[max(var(--control-height-md),var(--target-min))]', padInline: 'p-0', text: 'text-base' },
};

type Common = {
  variant?: ButtonVariant;
  size?: ButtonSize;
  shape?: 'pill';
  isPressed?: boolean;
  /** Busy with a spinner over the hidden label. */
  isLoading?: boolean;
  /** Busy with a pulsing line over the hidden label. */
  loading?: boolean;
  busyLabel?: string;
  presentation?: Presentation<ButtonSlot>;
  className?: string;
  children?: ReactNode;
};
export type ButtonProps = Common &
  (
    | ({ href?: undefined; ref?: Ref<HTMLButtonElement> } & ButtonHTMLAttributes<HTMLButtonElement>)
    | ({ href: string; disabled?: boolean; ref?: Ref<HTMLAnchorElement> } & AnchorHTMLAttributes<HTMLAnchorElement>)
  );

export function buttonClasses({
  variant = 'primary', size = 'md', shape, isPressed, busy, disabled, presentation, className,
}: Pick<Common, 'variant' | 'size' | 'shape' | 'isPressed' | 'presentation' | 'className'> & {
  busy?: boolean;
  disabled?: boolean;
}): string {
  const pressed = isPressed
    ? STRONG.has(variant)
      ? 'ring-2 ring-primary ring-offset-2 ring-offset-background'
      : 'bg-primary-surface shadow-[inset_2px_0_0_hsl(var(--primary))]'
    : undefined;
  return joinClasses(
    slotClasses(
      {
        layout: 'relative inline-flex items-center justify-center gap-1.5 font-medium',
        height: SIZES[size].height,
        padInline: SIZES[size].padInline,
        text: SIZES[size].text,
        radius: shape === 'pill' ? 'rounded-full' : 'rounded-sm',
        transition: motionOpacity,
        variant: VARIANTS[variant],
      },
      presentation,
    ),
    targetWidth,
    pressed,
    (busy || disabled) && 'pointer-events-none opacity-50',
    className,
  );
}

export function Button(props: ButtonProps) {
  const {
    variant, size, shape, isPressed, isLoading, loading, busyLabel = 'Loading', presentation, className, children,
    ...rest
  } = props;
  const busy = Boolean(isLoading || loading);
  const announces = isLoading !== undefined || loading !== undefined;
  const disabled = Boolean(rest.disabled);
  const classes = buttonClasses({ variant, size, shape, isPressed, busy, disabled, presentation, className });

  // While busy the label keeps its room and stays the button's name, but is not shown; a spinner
  // or a line sits over it.
  const label = busy ? <span className="inline-flex items-center gap-1.5 opacity-0">{children}</span> : children;
  const cover = isLoading ? (
    <span className="absolute inset-0 flex items-center justify-center">
      <Spinner size="sm" label={busyLabel} />
    </span>
  ) : loading ? (
    <span className="absolute inset-x-3 top-1/2 -translate-y-1/2">
      <Placeholder />
    </span>
  ) : null;
  const announcement = announces ? (
    <LiveRegion className="sr-only">{busy ? busyLabel : ''}</LiveRegion>
  ) : null;

  if (rest.href !== undefined) {
    const { href, target, rel, disabled: _disabled, onClick, ...anchor } = rest as AnchorHTMLAttributes<HTMLAnchorElement> & {
      disabled?: boolean;
    };
    const leaves = target === '_blank';
    if (busy || disabled) {
      return (
        <>
          <a {...anchor} role="link" aria-disabled="true" aria-busy={busy || undefined} className={classes}>
            {label}
            {cover}
          </a>
          {announcement}
        </>
      );
    }
    return (
      <>
        <a
          {...anchor}
          href={href}
          target={target}
          rel={leaves ? 'noopener noreferrer' : rel}
          onClick={onClick}
          className={classes}
        >
          {label}
          {leaves ? (
            <>
              <LeavesSiteIcon />
              <span className="sr-only">(opens in a new tab)</span>
            </>
          ) : null}
        </a>
        {announcement}
      </>
    );
  }

  const { type = 'button', onClick, ...button } = rest as ButtonHTMLAttributes<HTMLButtonElement>;
  const click = (event: MouseEvent<HTMLButtonElement>) => {
    if (busy) {
      event.preventDefault();
      return;
    }
    onClick?.(event);
  };
  return (
    <>
      <button
        {...button}
        type={type}
        onClick={click}
        aria-pressed={isPressed}
        aria-busy={busy || undefined}
        aria-disabled={busy && !disabled ? true : button['aria-disabled']}
        className={classes}
      >
        {label}
        {cover}
      </button>
      {announcement}
    </>
  );
}
Button.displayName = 'Button';
