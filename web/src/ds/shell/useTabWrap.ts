// Tab past the page's last control goes to its first, and Shift+Tab before the first goes to the
// last. Left to itself, the desktop window's web view hands focus to the window at either end, and
// the page then shows no focus at all for one key press before the window hands it back.
import { useEffect } from 'react';
import { isTabKey, openModal, tabStops } from '../focusable';

function wrapTab(event: KeyboardEvent) {
  // A dialog keeps Tab inside itself, and a part of the page that has handled the key has had it.
  if (!isTabKey(event) || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  if (openModal() !== null) return;
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || active === document.body) return;
  const stops = tabStops(document.body);
  if (stops.length === 0) return;
  const ahead = event.shiftKey ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING;
  // Focus may be on an element that Tab itself does not stop at (a page's title, the main area).
  if (stops.some((stop) => stop !== active && active.compareDocumentPosition(stop) & ahead)) return;
  event.preventDefault();
  (event.shiftKey ? stops[stops.length - 1] : stops[0]).focus();
}

export function useTabWrap(): void {
  useEffect(() => {
    // On the window, so that it hears the key after everything in the document has.
    window.addEventListener('keydown', wrapTab);
    return () => window.removeEventListener('keydown', wrapTab);
  }, []);
}
