// A closing element stays shown, marked exiting, while its exit animation runs, unless motion
// is off or the stylesheet gives no exit duration.
import { useEffect, useState } from 'react';

export const EXIT_MS = 140;

function exitSkipped(): boolean {
  const root = document.documentElement;
  if (root.dataset.motion === 'none') return true;
  if (typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches) return true;
  return getComputedStyle(root).getPropertyValue('--duration-exit').trim() === '';
}

export function usePresence(open: boolean, exitMs: number = EXIT_MS): { isPresent: boolean; isExiting: boolean } {
  const [state, setState] = useState({ open, lingering: false });
  let { lingering } = state;
  if (state.open !== open) {
    // Decided while rendering, so that no frame goes by without the closing element.
    lingering = !open && !exitSkipped();
    setState({ open, lingering });
  }

  useEffect(() => {
    if (!state.lingering) return;
    const timer = setTimeout(() => setState((s) => (s.open ? s : { ...s, lingering: false })), exitMs);
    // Opening again during the delay cancels the removal.
    return () => clearTimeout(timer);
  }, [state.lingering, exitMs]);

  return { isPresent: open || lingering, isExiting: !open && lingering };
}
