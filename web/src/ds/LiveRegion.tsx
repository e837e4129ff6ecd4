// Text that assistive technology reads out whenever it changes.
import type { HTMLAttributes } from 'react';

export type LiveRegionProps = HTMLAttributes<HTMLDivElement> & {
  politeness?: 'polite' | 'assertive';
  atomic?: boolean;
};

export function LiveRegion({ politeness = 'polite', atomic = true, children, ...rest }: LiveRegionProps) {
  return (
    <div
      data-live-region=""
      aria-live={politeness}
      aria-atomic={atomic}
      role={politeness === 'assertive' ? 'alert' : 'status'}
      {...rest}
    >
      {children}
    </div>
  );
}
