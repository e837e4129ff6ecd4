// Runs a handler for a key combination anywhere in the page, and lists labelled shortcuts in
// one page-wide list that a help view could show.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { openModal } from '../focusable';
import { isTypingTarget, matchesCombination, parseCombination } from './keys';

export interface ShortcutOptions {
  label?: string;
  group?: string;
  enabled?: boolean;
  allowInInputs?: boolean;
}

export interface ListedShortcut {
  group: string | undefined;
  keys: string;
  label: string;
}

let listed: readonly ListedShortcut[] = [];
const listeners = new Set<() => void>();
function setListed(next: readonly ListedShortcut[]) {
  listed = next;
  for (const listener of listeners) listener();
}

export function useShortcutList(): readonly ListedShortcut[] {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => listed,
    () => listed,
  );
}

export function useShortcut(keys: string, handler: (event: KeyboardEvent) => void, options: ShortcutOptions = {}) {
  const { label, group, enabled = true, allowInInputs = false } = options;
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });

  useEffect(() => {
    if (!enabled) return;
    const combination = parseCombination(keys);
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !matchesCombination(event, combination)) return;
      if (!combination.commanding && !allowInInputs && isTypingTarget(event.target)) return;
      // Nothing behind a modal dialog acts; a dialog answers its own keys.
      if (openModal() !== null) return;
      event.preventDefault();
      latest.current(event);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [keys, enabled, allowInInputs]);

  useEffect(() => {
    if (!enabled || label === undefined) return;
    const item: ListedShortcut = { group, keys, label };
    setListed([...listed, item]);
    return () => setListed(listed.filter((entry) => entry !== item));
  }, [keys, label, group, enabled]);
}
