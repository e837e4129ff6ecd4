// Which elements keyboard focus can reach, for moving focus when a bar goes away and for keeping
// it inside a dialog, and where focus goes when a change of the page takes it away.
import { useEffect, useRef } from 'react';

export const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex^="-"])';

/** Not inside an inert or hidden part of the page. */
export function isReachable(element: Element): boolean {
  return element.closest('[inert], [hidden]') === null;
}

/** The first reachable focusable element after `anchor` and outside it, else the last one before it. */
export function focusTargetAround(anchor: Element): HTMLElement | null {
  let before: HTMLElement | null = null;
  for (const element of anchor.ownerDocument.querySelectorAll<HTMLElement>(FOCUSABLE)) {
    if (anchor.contains(element) || !isReachable(element)) continue;
    if (anchor.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING) return element;
    before = element;
  }
  return before;
}

/**
 * The element that has focus; null when focus is nowhere: on the body, as it is once the element
 * that had it has been removed.
 */
export function focusedElement(): HTMLElement | null {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

export function focusIsLost(): boolean {
  return focusedElement() === null;
}

/**
 * After each change of `step`, moves focus to `target()` when the change left it nowhere (the
 * focused control went with the part of the page that changed). Focus the user has put
 * elsewhere stays where it is.
 */
export function useFocusWhenLost(step: unknown, target: () => HTMLElement | null): void {
  const seen = useRef(step);
  const latestTarget = useRef(target);
  latestTarget.current = target;
  useEffect(() => {
    if (Object.is(seen.current, step)) return;
    seen.current = step;
    if (focusIsLost()) latestTarget.current()?.focus();
  }, [step]);
}
