// Headings h1 to h6 on the design system's heading scale.
import type { HTMLAttributes } from 'react';
import { joinClasses } from './joinClasses';

export type HeadingLevel = 1 | 2 | 3 | 4 | 5 | 6;
export type HeadingVariant = 'default' | 'muted' | 'primary' | 'destructive' | 'success' | 'inherit';

const SCALE = {
  display: 'type-display', 1: 'type-h1', 2: 'type-h2', 3: 'type-h3', 4: 'type-h4', 5: 'type-h5', 6: 'type-h6',
} as const;
const COLOURS: Record<HeadingVariant, string> = {
  default: 'text-foreground',
  muted: 'text-muted-foreground',
  primary: 'text-primary',
  destructive: 'text-destructive',
  success: 'text-success',
  inherit: 'text-inherit',
};

export type HeadingProps = HTMLAttributes<HTMLHeadingElement> & {
  level: HeadingLevel;
  /** A row of the heading scale; by default the level's own; false for no type classes. */
  size?: HeadingLevel | 'display' | false;
  variant?: HeadingVariant;
};

export function Heading({ level, size, variant = 'default', className, children, ...rest }: HeadingProps) {
  const Element = `h${level}` as const;
  const row = size === false ? undefined : SCALE[size ?? level];
  return (
    <Element
      data-heading-default={variant === 'default' ? '' : undefined}
      data-heading-auto={size === undefined && className === undefined ? level : undefined}
      className={joinClasses(row, COLOURS[variant], className)}
      {...rest}
    >
      {children}
    </Element>
  );
}
Heading.displayName = 'Heading';
