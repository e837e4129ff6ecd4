// Work that follows what is typed, such as a round trip to the native side, waits until typing
// pauses: a value that settles once it has stayed the same for a short while.
import { useEffect, useState } from 'react';

/** How long typing must pause before work that follows it runs: short enough to go unnoticed. */
export const TYPING_PAUSE_MS = 300;

/** `value` once it has stayed the same for `pauseMs`; until then, the value that settled before. */
export function useSettledValue<T>(value: T, pauseMs = TYPING_PAUSE_MS): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (Object.is(settled, value)) return;
    const timer = setTimeout(() => setSettled(value), pauseMs);
    return () => clearTimeout(timer);
  }, [settled, value, pauseMs]);
  return settled;
}
