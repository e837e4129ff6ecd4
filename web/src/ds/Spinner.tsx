// Waiting marks: a turning ring that becomes a still bar under reduced motion, and a pulsing bar.
import type { HTMLAttributes } from 'react';
import { motionPulse, motionSpin } from './classes';
import { joinClasses } from './joinClasses';

const SPINNER_SIZES = { xs: 'size-3', sm: 'size-3.5', md: 'size-4', lg: 'size-5', xl: 'size-8' } as const;
export type SpinnerSize = keyof typeof SPINNER_SIZES;

export type SpinnerProps = HTMLAttributes<HTMLOutputElement> & { size?: SpinnerSize; label?: string };

export function Spinner({ size = 'md', label = 'Loading', className, ...rest }: SpinnerProps) {
  return (
    <output className={joinClasses('inline-flex items-center justify-center', className)} {...rest}>
      <svg viewBox="0 0 24 24" fill="none" aria-hidden="true" className={joinClasses(SPINNER_SIZES[size], motionSpin, 'motion-reduce:hidden')}>
        <circle cx="12" cy="12" r="10" stroke="currentColor" strokeWidth="4" opacity="0.25" />
        <path d="M12 2a10 10 0 0 1 10 10" stroke="currentColor" strokeWidth="4" strokeLinecap="round" opacity="0.75" />
      </svg>
      <span aria-hidden="true" className={joinClasses('hidden h-[0.2em] w-[1em] rounded-full bg-current opacity-75 motion-reduce:block')} />
      <span className="sr-only">{label}</span>
    </output>
  );
}

export function Placeholder({ className, ...rest }: HTMLAttributes<HTMLSpanElement>) {
  return <span aria-hidden="true" className={joinClasses('block h-3 w-full rounded-full bg-muted', motionPulse, className)} {...rest} />;
}
Placeholder.displayName = 'Placeholder';
