// Which elements keyboard focus can reach, for moving focus when a bar goes away and for keeping
// it inside a dialog.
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
