// The column a page's content sits in.
import type { HTMLAttributes } from 'react';
import { joinClasses } from './joinClasses';

const WIDTHS = { reading: 'max-w-reading', wide: 'max-w-wide', fill: 'max-w-content' } as const;

export type PageLayoutProps = HTMLAttributes<HTMLDivElement> & {
  width?: keyof typeof WIDTHS;
  height?: 'content' | 'fill';
  align?: 'center' | 'start';
};

export function PageLayout({ width = 'fill', height = 'content', align = 'center', className, ...rest }: PageLayoutProps) {
  return (
    <div
      className={joinClasses(
        'flex w-full flex-col gap-space-l p-space-l',
        WIDTHS[width],
        align === 'center' ? 'mx-auto' : 'me-auto',
        height === 'fill' && 'min-h-0 flex-1',
        className,
      )}
      {...rest}
    />
  );
}
