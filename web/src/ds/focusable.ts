// Which elements keyboard focus can reach, for moving focus when a bar goes away and for keeping
// it inside a dialog, and where focus goes when a change of the page takes it away.
import { type RefObject, useEffect, useRef } from 'react';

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

function isVisible(element: HTMLElement): boolean {
  return typeof element.checkVisibility === 'function'
    ? element.checkVisibility({ visibilityProperty: true })
    : element.getClientRects().length > 0;
}

/**
 * Whether a key press is Tab, with or without Shift. The desktop window's web view names
 * Shift+Tab (the key ISO_Left_Tab) "Unidentified", so the key's place on the keyboard counts too.
 */
export function isTabKey(event: { key: string; code: string }): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}

/** What Tab may reach inside `area`, in order. */
export function tabStops(area: HTMLElement): HTMLElement[] {
  return [...area.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => {
    if (element instanceof HTMLInputElement) {
      if (element.type === 'hidden') return false;
      // A named radio group is one stop, at its checked radio.
      if (element.type === 'radio' && element.name !== '' && !element.checked) return false;
    }
    return isVisible(element);
  });
}

/**
 * The modal dialog on top, when one is open (a closing one no longer counts). While one is open
 * nothing behind it acts: no shortcut runs and no part of the page takes focus.
 */
export function openModal(): HTMLElement | null {
  const open = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')].filter(
    (dialog) => dialog.closest('[data-exiting]') === null,
  );
  return open.at(-1) ?? null;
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

/**
 * Moves focus to `element` if it can still take it, and says whether it did. An element removed
 * from the document, or inside a hidden or inert part of it, cannot; nor can one the browser does
 * not draw, which refuses focus.
 */
export function focusIfShown(element: HTMLElement | null | undefined): boolean {
  if (!element?.isConnected || !isReachable(element)) return false;
  element.focus();
  return document.activeElement === element;
}

// The shown page's landing place (its title), from the page root; null where there is none.
let pageLanding: (() => HTMLElement | null) | null = null;

/**
 * Moves focus to the shown page's landing place, as after a change of page: for a dialog closing
 * when the control that opened it went with the page it was on (another page is shown now, or
 * the page was made afresh), so that focus does not fall to the body.
 */
export function focusPageLanding(): boolean {
  return focusIfShown(pageLanding?.());
}

/**
 * After each change of `key` (another page shown in `area`), moves focus to the first reachable
 * element of the area that matches `landing`, so that a screen reader names what is now shown.
 * Focus that the new page has already put inside the area stays there; nothing moves while a
 * modal dialog is open, but once the dialog is gone, focus that it could not give back (to a
 * control on the page hidden now) lands there. When the change came from a dialog that is still
 * closing (the command palette), focus moves once the dialog is gone and has given focus back.
 * The same element is the landing place of `focusPageLanding`.
 */
export function useFocusOnArrival(key: unknown, area: RefObject<HTMLElement | null>, landing: string): void {
  const seen = useRef(key);
  const find = () => [...(area.current?.querySelectorAll<HTMLElement>(landing) ?? [])].find(isReachable) ?? null;
  useEffect(() => {
    pageLanding = find;
    return () => {
      if (pageLanding === find) pageLanding = null;
    };
  }, [area, landing]);
  useEffect(() => {
    if (Object.is(seen.current, key)) return;
    seen.current = key;
    const land = () => {
      const within = area.current;
      if (within === null || openModal() !== null) return;
      const focused = focusedElement();
      if (focused !== null && within.contains(focused) && isReachable(focused)) return;
      find()?.focus();
    };
    const closing = document.activeElement?.closest('[data-exiting]');
    // A page shown behind a modal dialog: once the dialog is gone and has given focus back (the
    // palette does so a frame after it goes), focus it could not give back, its opener having
    // gone with the page hidden now, lands on the title.
    const behind = closing ? null : openModal();
    const dialog = closing ?? behind;
    if (!dialog) {
      land();
      return;
    }
    let frame = 0;
    const gone = new MutationObserver(() => {
      if (dialog.isConnected) return;
      gone.disconnect();
      if (closing) land();
      else {
        frame = requestAnimationFrame(() => {
          const focused = focusedElement();
          if (focused === null || !isReachable(focused)) land();
        });
      }
    });
    gone.observe(document.body, { childList: true, subtree: true });
    return () => {
      gone.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [key]);
}
