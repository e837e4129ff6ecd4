// The page tells the window, once, that it is live.
//
// The window shows the first page from its pre-rendered markup before this script has run, and
// holds the user's keys and clicks meanwhile: taking the markup over resets its fields and moves
// focus, so input given to it then would be lost or land elsewhere. Once the page has taken the
// markup over, applied the launch request and placed the focus that request asks for, nothing
// moves under the user any more: the page says so, and the window hands the held input on, in
// order. The message goes to a handler of its own (not a command) and carries nothing.
import { useEffect } from 'react';

interface LiveHandler {
  postMessage(body: string): unknown;
}

function handler(name: 'brevaneLive' | 'brevaneTakeOver'): LiveHandler | undefined {
  return (window.webkit?.messageHandlers as Record<string, LiveHandler | undefined> | undefined)?.[name];
}

function tell(name: 'brevaneLive' | 'brevaneTakeOver'): void {
  try {
    // Outside the window (tests, the development server) there is no one to tell.
    void Promise.resolve(handler(name)?.postMessage('')).catch(() => {});
  } catch {
    // Nothing more to do: the window keeps the input, and says after its limit that the page
    // could not start.
  }
}

// The script starts taking the built markup over: from now on the page may change what the window
// shows. Said before anything changes, so that the window knows the input it got before this as
// given to the first paint (see heldPress.ts).
export function sayTakingOver(): void {
  tell('brevaneTakeOver');
}

// What the page still waits for before it is live: the launch request, and each hold below.
let pending = 1;
let said = false;
let launchSettled = false;

function sayLive(): void {
  if (pending > 0 || said) return;
  said = true;
  tell('brevaneLive');
}

function release(): void {
  pending -= 1;
  // Judged once the effects of this render have all run: a hold let go and taken again at once
  // (strict mode runs a new component's effects twice) is still held.
  if (pending === 0) queueMicrotask(sayLive);
}

// The launch request has been applied (or could not be had): once.
export function launchApplied(): void {
  if (launchSettled) return;
  launchSettled = true;
  release();
}

// Keeps the page from saying it is live until the returned function is called (once counts).
// Once the page is live, a hold changes nothing.
export function holdLive(): () => void {
  if (said) return () => {};
  pending += 1;
  let done = false;
  return () => {
    if (done) return;
    done = true;
    release();
  };
}

// Holds the page back from being live while `holding` is true.
export function useLiveHold(holding: boolean): void {
  useEffect(() => (holding ? holdLive() : undefined), [holding]);
}

// Tests start each page afresh, as a new document does.
export function restartPageLife(): void {
  pending = 1;
  said = false;
  launchSettled = false;
}
