import { StrictMode } from 'react';
import { act, fireEvent, render, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ariaKeyShortcuts, formatCombination, matchesCombination, parseCombination } from './keys';
import { useShortcut, useShortcutList } from './useShortcut';
import { useLocationHash } from './useLocationHash';

const key = (k: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) =>
  new KeyboardEvent('keydown', { key: k, ...mods });

describe('key combinations', () => {
  it.each([
    ['mod+k', false, 'k', { ctrlKey: true }, true],
    ['mod+k', false, 'K', { ctrlKey: true }, true],
    ['mod+k', false, 'k', { metaKey: true }, false],
    ['mod+k', true, 'k', { metaKey: true }, true],
    ['mod+k', true, 'k', { ctrlKey: true }, false],
    ['mod+k', false, 'k', { ctrlKey: true, metaKey: true }, false],
    ['mod+k', false, 'k', { ctrlKey: true, altKey: true }, false],
    ['mod+k', false, 'k', { ctrlKey: true, shiftKey: true }, false],
    ['cmd+k', false, 'k', { metaKey: true }, true],
    ['shift+arrowdown', false, 'ArrowDown', { shiftKey: true }, true],
    ['arrowdown', false, 'ArrowDown', { shiftKey: true }, false],
    ['ctrl+alt+1', false, '1', { ctrlKey: true, altKey: true }, true],
    ['?', false, '?', { shiftKey: true }, true],
    ['ctrl++', false, '+', { ctrlKey: true, shiftKey: true }, true],
    ['escape', false, 'Escape', {}, true],
    ['a', false, 'b', {}, false],
  ])('%s (Apple %s) against %s with %o gives %s', (text, apple, k, mods, matches) => {
    expect(matchesCombination(key(k, mods), parseCombination(text, apple))).toBe(matches);
  });

  it.each([
    ['mod+k', false, 'Ctrl+K'],
    ['mod+k', true, '⌘K'],
    ['shift+meta+alt+ctrl+p', false, 'Ctrl+Alt+Shift+Win+P'],
    ['shift+meta+alt+ctrl+p', true, '⌃⌥⇧⌘P'],
    ['alt+arrowleft', false, 'Alt+Arrowleft'],
    ['escape', false, 'Escape'],
    ['ctrl++', false, 'Ctrl++'],
  ])('%s (Apple %s) is shown as %s', (text, apple, shown) => {
    expect(formatCombination(text, apple)).toBe(shown);
  });

  it.each([
    [false, 'Control+k'],
    [true, 'Meta+k'],
  ])('aria-keyshortcuts for mod+k (Apple %s) is %s', (apple, value) => {
    expect(ariaKeyShortcuts('mod+k', apple)).toBe(value);
  });
});

function Shortcuts({ handler, keys, allowInInputs }: { handler: () => void; keys: string; allowInInputs?: boolean }) {
  useShortcut(keys, handler, { label: 'Do it', group: 'General', allowInInputs });
  return (
    <>
      <input aria-label="text" />
      <input aria-label="box" type="checkbox" />
      <textarea aria-label="area" />
      <select aria-label="choice" />
      <div aria-label="editable" contentEditable suppressContentEditableWarning />
      <button type="button">plain</button>
    </>
  );
}

describe('useShortcut', () => {
  const press = (target: Element, init: KeyboardEventInit) => fireEvent.keyDown(target, init);

  it.each([
    ['a plain key on a button', 'j', 'plain', { key: 'j' }, true],
    ['a plain key in a text field', 'j', 'text', { key: 'j' }, false],
    ['a plain key in a text area', 'j', 'area', { key: 'j' }, false],
    ['a plain key in a select', 'j', 'choice', { key: 'j' }, false],
    ['a plain key in an editable element', 'j', 'editable', { key: 'j' }, false],
    ['a plain key on a check box', 'j', 'box', { key: 'j' }, true],
    ['Shift and a key in a text field', 'shift+j', 'text', { key: 'J', shiftKey: true }, false],
    ['Ctrl and a key in a text field', 'mod+k', 'text', { key: 'k', ctrlKey: true }, true],
    ['Alt and a key in a text area', 'alt+j', 'area', { key: 'j', altKey: true }, true],
  ])('%s runs the handler: %s', (_, keys, target, init, runs) => {
    const handler = vi.fn();
    const { getByLabelText, getByText } = render(
      <StrictMode>
        <Shortcuts handler={handler} keys={keys} />
      </StrictMode>,
    );
    const element = target === 'plain' ? getByText('plain') : getByLabelText(target);
    const notPrevented = press(element, init);
    expect(handler).toHaveBeenCalledTimes(runs ? 1 : 0);
    expect(notPrevented).toBe(!runs);
  });

  it('runs in text fields when allowed, and never for an event already handled', () => {
    const handler = vi.fn();
    const { getByLabelText } = render(<Shortcuts handler={handler} keys="j" allowInInputs />);
    press(getByLabelText('text'), { key: 'j' });
    expect(handler).toHaveBeenCalledTimes(1);
    const event = key('j');
    event.preventDefault();
    getByLabelText('text').dispatchEvent(event);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('lists labelled shortcuts while they are mounted', () => {
    const list = renderHook(() => useShortcutList());
    const shortcut = render(
      <StrictMode>
        <Shortcuts handler={() => {}} keys="mod+k" />
      </StrictMode>,
    );
    expect(list.result.current).toEqual([{ group: 'General', keys: 'mod+k', label: 'Do it' }]);
    shortcut.unmount();
    expect(list.result.current).toEqual([]);
  });
});

describe('useLocationHash', () => {
  it('follows hash changes and clicks on links with a "#"', async () => {
    vi.useFakeTimers();
    try {
      window.location.hash = '#protect';
      const { result } = renderHook(() => useLocationHash());
      expect(result.current).toBe('#protect');
      act(() => {
        window.location.hash = '#unlock';
        window.dispatchEvent(new HashChangeEvent('hashchange'));
      });
      expect(result.current).toBe('#unlock');
      // A change that sends no event is picked up after a link click.
      history.replaceState(null, '', '#notices');
      const link = document.createElement('a');
      link.href = '#notices';
      document.body.append(link);
      act(() => link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
      expect(result.current).toBe('#unlock');
      act(() => vi.advanceTimersByTime(0));
      expect(result.current).toBe('#notices');
      link.remove();
    } finally {
      vi.useRealTimers();
    }
  });
});
