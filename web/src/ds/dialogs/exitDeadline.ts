// An exit animation normally ends by itself. A web view that draws no frames (a hidden or
// covered window) never advances it, and a layer that waits for its end would stay over the
// page. So each exit animation is finished when its duration has passed, if it has not ended
// by then: the layer goes on the animation's end or after its duration, whichever comes first.
export function finishExitInTime(element: Element): void {
  if (typeof element.getAnimations !== 'function') return;
  for (const animation of element.getAnimations()) {
    const end = animation.effect?.getComputedTiming().endTime;
    const ms = typeof end === 'number' && Number.isFinite(end) ? end : 0;
    setTimeout(() => {
      if (animation.playState === 'finished' || animation.playState === 'idle') return;
      try {
        animation.finish();
      } catch {
        // An animation that cannot be finished (no end, or stopped at rate 0) is left as it is.
      }
    }, ms);
  }
}
