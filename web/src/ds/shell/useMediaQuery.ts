// Whether a media query matches, followed live.
import { useCallback, useSyncExternalStore } from 'react';

// The markup the documents arrive with is rendered ahead of any window, where no query matches.
// A page taken over from it starts the same, then follows its window: read at once, a window
// that matches (a narrow one) would not match the markup, and the page would be made afresh.
const beforeAnyWindow = () => false;

export function useMediaQuery(query: string): boolean {
  const subscribe = useCallback(
    (changed: () => void) => {
      const list = window.matchMedia?.(query);
      list?.addEventListener('change', changed);
      return () => list?.removeEventListener('change', changed);
    },
    [query],
  );
  return useSyncExternalStore(
    subscribe,
    () => window.matchMedia?.(query).matches === true,
    beforeAnyWindow,
  );
}
