// The one way components combine classes: a caller's utility replaces the component's own
// utility for the same property, including the project's named spacing steps and widths.
import { extendTailwindMerge } from 'tailwind-merge';

const merge = extendTailwindMerge({
  extend: {
    theme: {
      spacing: [
        'space-xs', 'space-s', 'space-m', 'space-l', 'space-xl', 'space-small', 'space-medium', 'space-large',
        'control-sm', 'control-md', 'control-lg', 'target',
      ],
      container: ['reading', 'wide', 'content', 'form'],
      // Elevations are whole shadows, not shadow colours.
      shadow: ['elevation-flat', 'elevation-raised', 'elevation-hover', 'elevation-overlay', 'elevation-featured'],
    },
  },
});

export type ClassValue = string | number | null | undefined | false | ClassValue[] | { [name: string]: unknown };

function collect(value: ClassValue, into: string[]): void {
  if (value === null || value === undefined || value === false || value === 0 || value === '') return;
  if (typeof value === 'string' || typeof value === 'number') into.push(String(value));
  else if (Array.isArray(value)) for (const item of value) collect(item, into);
  else for (const [name, on] of Object.entries(value)) if (on) into.push(name);
}

export function joinClasses(...values: ClassValue[]): string {
  const pieces: string[] = [];
  for (const value of values) collect(value, pieces);
  return merge(pieces.join(' '));
}
