// A check box with its label, on react-aria's check box for keyboard, focus and labelling.
import { Checkbox as AriaCheckbox, type CheckboxProps as AriaCheckboxProps } from 'react-aria-components';
import { memo, type ReactNode } from 'react';
import { focusRingBox, motionPulse, targetSize } from './classes';
import { tickPath } from './glyphs';
import { joinClasses } from './joinClasses';

export type CheckboxProps = Omit<AriaCheckboxProps, 'children' | 'className'> & {
  children?: ReactNode;
  loading?: boolean;
  className?: string;
};

// Rendered again only when its own properties change: a form that re-renders at each key typed
// into one of its fields leaves the check box, and its input element, alone.
export const Checkbox = memo(function Checkbox({ children, loading, className, isDisabled, ...rest }: CheckboxProps) {
  return (
    <AriaCheckbox
      {...rest}
      isDisabled={isDisabled || loading}
      className={({ isDisabled: disabled }) =>
        joinClasses(
          'group inline-flex cursor-pointer items-center gap-2 text-sm',
          targetSize,
          disabled && 'cursor-not-allowed opacity-50',
          loading && motionPulse,
          className,
        )
      }
    >
      {({ isSelected, isIndeterminate, isInvalid, isFocusVisible }) => (
        <>
          <span
            aria-hidden="true"
            data-box=""
            className={joinClasses(
              'flex size-6 shrink-0 items-center justify-center rounded-sm border border-border-control bg-background',
              (isSelected || isIndeterminate) && 'border-primary bg-primary text-primary-foreground',
              isInvalid && 'border-destructive',
              isFocusVisible && focusRingBox,
            )}
          >
            {isIndeterminate ? (
              <span className="text-sm leading-none font-bold">−</span>
            ) : isSelected ? (
              <svg viewBox="0 0 16 16" fill="none" className="size-3" aria-hidden="true">
                <path
                  d={tickPath}
                  stroke="currentColor"
                  strokeWidth="3"
                  strokeLinecap="round"
                  strokeLinejoin="round"
                  pathLength={1}
                  strokeDasharray={1}
                  className="motion-safe:animate-tick-draw"
                />
              </svg>
            ) : null}
          </span>
          {children}
        </>
      )}
    </AriaCheckbox>
  );
});
