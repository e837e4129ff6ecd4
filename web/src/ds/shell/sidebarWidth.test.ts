import { describe, expect, it } from 'vitest';
import { afterHandleKey, largestWidth, withWidth } from './sidebarWidth';

describe('sidebar width', () => {
  it.each([
    [960, 480],
    [700, 350],
    [300, 200],
  ])('a window %i wide allows up to %i', (windowWidth, largest) => {
    expect(largestWidth(windowWidth)).toBe(largest);
  });

  it.each([
    ['below 200 collapses and keeps the width', { collapsed: false, width: 300 }, 199, { collapsed: true, width: 300 }],
    ['a width is rounded', { collapsed: true, width: null }, 250.6, { collapsed: false, width: 251 }],
    ['a width beyond the largest is held to it', { collapsed: false, width: null }, 900, { collapsed: false, width: 480 }],
  ])('%s', (_, size, width, expected) => {
    expect(withWidth(size, width, 480)).toEqual(expected);
  });

  const open = { collapsed: false, width: 240 };
  const shut = { collapsed: true, width: 240 };
  it.each([
    ['Left narrows by 16', open, 'ArrowLeft', false, { collapsed: false, width: 224 }],
    ['Shift+Left narrows by 64', { collapsed: false, width: 300 }, 'ArrowLeft', true, { collapsed: false, width: 236 }],
    ['Left below 200 collapses', { collapsed: false, width: 210 }, 'ArrowLeft', false, { collapsed: true, width: 210 }],
    ['Left on a collapsed sidebar passes on', shut, 'ArrowLeft', false, null],
    ['Right expands a collapsed sidebar', shut, 'ArrowRight', false, { collapsed: false, width: 240 }],
    ['Shift+Right widens by 64', open, 'ArrowRight', true, { collapsed: false, width: 304 }],
    ['Home goes to 200', shut, 'Home', false, { collapsed: false, width: 200 }],
    ['End goes to the largest', open, 'End', false, { collapsed: false, width: 480 }],
    ['other keys pass on', open, 'Enter', false, null],
  ])('%s', (_, size, key, shift, expected) => {
    expect(afterHandleKey(size, key, shift, size.width, 480)).toEqual(expected);
  });
});
