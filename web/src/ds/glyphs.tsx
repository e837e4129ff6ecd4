// The drawings the interface shows. Stroked glyphs use the text colour with round caps and joins;
// every glyph is hidden from assistive technology unless it is given a label.
import type { ReactNode, SVGProps } from 'react';
import { joinClasses } from './joinClasses';

export const statusPaths = {
  error:
    'M12 2a10 10 0 100 20 10 10 0 000-20zm3.5 12.1-1.4 1.4L12 13.4l-2.1 2.1-1.4-1.4 2.1-2.1-2.1-2.1 1.4-1.4 2.1 2.1 2.1-2.1 1.4 1.4-2.1 2.1 2.1 2.1z',
  info: 'M12 2a10 10 0 100 20 10 10 0 000-20zm1 15h-2v-6h2v6zm0-8h-2V7h2v2z',
  success: 'M12 2a10 10 0 100 20 10 10 0 000-20zm-1.2 14.2-4-4 1.4-1.4 2.6 2.6 5-5 1.4 1.4-6.4 6.4z',
  warning: 'M1 21h22L12 2 1 21zm12-3h-2v-2h2v2zm0-4h-2v-4h2v4z',
} as const;

export const tickPath = 'M3 8.5l3.2 3.2L13 4.8';
export const closePath = 'M4 4l8 8M12 4l-8 8';

type StrokedProps = Omit<SVGProps<SVGSVGElement>, 'children'> & {
  box?: number;
  strokeWidth?: number;
  label?: string;
  children: ReactNode;
};

/** A stroked drawing in the current text colour. */
export function Stroked({ box = 24, strokeWidth = 2, label, className, children, ...rest }: StrokedProps) {
  return (
    <svg
      viewBox={`0 0 ${box} ${box}`}
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={joinClasses('shrink-0', className)}
      {...(label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true, focusable: false })}
      {...rest}
    >
      {label ? <title>{label}</title> : null}
      {children}
    </svg>
  );
}

export function LeavesSiteIcon({ className }: { className?: string }) {
  return (
    <Stroked className={joinClasses('size-[0.85em]', className)}>
      <path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" />
    </Stroked>
  );
}
LeavesSiteIcon.displayName = 'LeavesSiteIcon';

export function CloseGlyph({ className }: { className?: string }) {
  return (
    <Stroked box={16} strokeWidth={1.5} className={joinClasses('size-4', className)}>
      <path d={closePath} />
    </Stroked>
  );
}
