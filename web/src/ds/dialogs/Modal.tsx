// The dialog frame drawn over the whole page: focus moves in and stays in, returns to the opener
// on closing, Escape closes only the top-most layer, and the page does not scroll beneath it.
import {
  useEffect, useId, useRef, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode, type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { Button } from '../Button';
import { targetSize } from '../classes';
import { focusedElement, focusIfShown, focusPageLanding, isTabKey, openModal, tabStops } from '../focusable';
import { CloseGlyph } from '../glyphs';
import { Heading } from '../Heading';
import { joinClasses } from '../joinClasses';
import { useEscapeStack } from './useEscapeStack';
import { usePresence } from './usePresence';
import { useScrollLock } from './useScrollLock';

export type ModalProps = {
  isOpen?: boolean;
  onClose: () => void;
  title?: ReactNode;
  ariaLabel?: string;
  footer?: ReactNode;
  size?: 'default' | 'wide';
  initialFocusRef?: RefObject<HTMLElement | null>;
  /** Where focus goes on closing when the element that had it before opening is gone. */
  returnFocus?: () => HTMLElement | null;
  labels?: { close?: string };
  className?: string;
  overlayClassName?: string;
  children?: ReactNode;
};

export function Modal({
  isOpen = true, onClose, title, ariaLabel = 'Dialog', footer, size = 'default', initialFocusRef, returnFocus, labels,
  className, overlayClassName, children,
}: ModalProps) {
  const { isPresent, isExiting } = usePresence(isOpen);
  useScrollLock(isOpen);
  useEscapeStack(isOpen, onClose);
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const pressedOnScrim = useRef(false);
  const latestReturnFocus = useRef(returnFocus);
  latestReturnFocus.current = returnFocus;

  useEffect(() => {
    if (!isOpen) return;
    const opener = focusedElement();
    (initialFocusRef?.current ?? box.current)?.focus();
    // Nothing behind the dialog takes focus while it is open, whatever moves it there (a page
    // arriving, a field that wants it): focus goes back to where it was inside the box.
    let inside = box.current?.contains(document.activeElement) ? focusedElement() : null;
    const keepInside = (event: FocusEvent) => {
      const target = event.target;
      if (!(target instanceof HTMLElement) || !box.current) return;
      if (box.current.contains(target)) inside = target;
      else if (openModal() === box.current) (inside?.isConnected ? inside : box.current).focus();
    };
    document.addEventListener('focusin', keepInside);
    return () => {
      document.removeEventListener('focusin', keepInside);
      // The opener may have gone with what the dialog's answer changed, or with a page that
      // another has replaced behind the dialog: focus must not stay behind in a box that is
      // going away, nor fall to the body.
      if (!focusIfShown(opener) && !focusIfShown(latestReturnFocus.current?.())) focusPageLanding();
    };
    // Focus moves on opening only; a new initial-focus ref while open changes nothing.
  }, [isOpen]);

  if (!isPresent) return null;

  const trapTab = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!isTabKey(event) || !box.current) return;
    const stops = tabStops(box.current);
    if (stops.length === 0) {
      event.preventDefault();
      return;
    }
    const active = document.activeElement;
    if (event.shiftKey && (active === stops[0] || active === box.current)) {
      event.preventDefault();
      stops[stops.length - 1].focus();
    } else if (!event.shiftKey && active === stops[stops.length - 1]) {
      event.preventDefault();
      stops[0].focus();
    }
  };
  // Only a click pressed and released on the scrim itself closes: a drag out of the box does not.
  const pressScrim = (event: PointerEvent<HTMLDivElement>) => {
    pressedOnScrim.current = event.target === event.currentTarget;
  };
  const clickScrim = (event: MouseEvent<HTMLDivElement>) => {
    const both = pressedOnScrim.current && event.target === event.currentTarget;
    pressedOnScrim.current = false;
    if (both) onClose();
  };

  return createPortal(
    <div
      data-motion-preset="scrim"
      data-exiting={isExiting ? '' : undefined}
      onPointerDown={pressScrim}
      onClick={clickScrim}
      className={joinClasses(
        'fixed inset-0 z-90 flex items-center justify-center bg-scrim p-space-l [backdrop-filter:var(--scrim-blur)]',
        isExiting && 'pointer-events-none',
        overlayClassName,
      )}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        aria-label={title ? undefined : ariaLabel}
        tabIndex={-1}
        data-motion-preset="overlay"
        data-exiting={isExiting ? '' : undefined}
        onKeyDown={trapTab}
        onClick={(event) => event.stopPropagation()}
        className={joinClasses(
          'flex max-h-full w-full max-w-[32rem] flex-col overflow-hidden rounded-lg border border-line-strong bg-surface-3 text-foreground shadow-elevation-overlay outline-none',
          size === 'wide' && 'md:max-w-[48rem] xl:max-w-[72rem]',
          className,
        )}
      >
        <div className="flex items-start justify-between gap-4 p-6 pb-0">
          {title ? (
            <Heading level={2} size={false} id={titleId} className="flex items-center gap-2 text-lg font-semibold">
              {title}
            </Heading>
          ) : (
            <span />
          )}
          <Button
            variant="ghost"
            size="icon"
            aria-label={labels?.close ?? 'Close dialog'}
            onClick={onClose}
            presentation={{ height: 'size-7' }}
            className={targetSize}
          >
            <CloseGlyph />
          </Button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto p-6">{children}</div>
        {footer ? <div className="flex justify-end gap-2 border-t border-line p-4">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
