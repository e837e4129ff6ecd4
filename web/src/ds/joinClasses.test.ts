import { describe, expect, it } from 'vitest';
import { joinClasses, type ClassValue } from './joinClasses';

describe('joinClasses', () => {
  it.each<[string, ClassValue[], string]>([
    ['a later named spacing step replaces a numeric one', ['p-3', false, ['p-space-l']], 'p-space-l'],
    ['objects give their truthy keys in order', [{ a: true, b: false }, 'c'], 'a c'],
    ['nothing gives empty text', [], ''],
    ['null, undefined, 0 and empty text give nothing', [null, undefined, 0, '', 'x'], 'x'],
    ['numbers are taken as they are', [1, 'y'], '1 y'],
    ['nested lists are walked in order', [['a', ['b', ['c']]], 'd'], 'a b c d'],
    ['gap steps merge', ['gap-2 gap-space-m'], 'gap-space-m'],
    ['width tokens merge', ['max-w-content max-w-reading'], 'max-w-reading'],
    ['an elevation is a shadow, not a shadow colour', ['shadow-elevation-raised shadow-primary'], 'shadow-elevation-raised shadow-primary'],
    ['two elevations: the later stays', ['shadow-elevation-raised', 'shadow-elevation-overlay'], 'shadow-elevation-overlay'],
    ['control heights merge with numeric heights', ['min-h-10', 'min-h-control-sm'], 'min-h-control-sm'],
    ['token colours merge', ['bg-primary text-primary-foreground', 'bg-destructive'], 'text-primary-foreground bg-destructive'],
    ['different variants do not merge', ['min-h-6 pointer-coarse:min-h-11'], 'min-h-6 pointer-coarse:min-h-11'],
  ])('%s', (_name, values, wanted) => {
    expect(joinClasses(...values)).toBe(wanted);
  });
});
