// Work that follows what is typed, such as a round trip to the native side, waits until typing
// pauses: a value that settles once it has stayed the same for a short while.
import { useCallback, useEffect, useRef, useState } from 'react';

/** How long typing must pause before work that follows it runs: short enough to go unnoticed. */
export const TYPING_PAUSE_MS = 300;

/**
 * The value given to `change` once no other has followed it for `pauseMs`; until then, the value
 * that settled before. `change` renders nothing: only a value that settles does.
 */
export function useSettledValue<T>(initial: T, pauseMs = TYPING_PAUSE_MS): [T, (value: T) => void] {
  const [settled, setSettled] = useState(initial);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const change = useCallback(
    (value: T) => {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setSettled(value), pauseMs);
    },
    [pauseMs],
  );
  return [settled, change];
}
