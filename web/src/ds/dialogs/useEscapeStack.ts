// One page-wide stack of layers that Escape closes, top-most first: a dialog over an open menu
// closes before the menu. Escape that ends a text composition, or that something else already
// handled, closes nothing.
import { useEffect, useRef } from 'react';

type Layer = { escape: () => void };
const layers: Layer[] = [];

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  if (event.isComposing || event.keyCode === 229) return;
  const top = layers[layers.length - 1];
  if (!top) return;
  event.preventDefault();
  top.escape();
}

export function useEscapeStack(active: boolean, onEscape: () => void): void {
  const latest = useRef(onEscape);
  useEffect(() => {
    latest.current = onEscape;
  });
  useEffect(() => {
    if (!active) return;
    const layer: Layer = { escape: () => latest.current() };
    layers.push(layer);
    // The listener exists exactly while there is a layer.
    if (layers.length === 1) document.addEventListener('keydown', onKeyDown);
    return () => {
      const at = layers.indexOf(layer);
      if (at >= 0) layers.splice(at, 1);
      if (layers.length === 0) document.removeEventListener('keydown', onKeyDown);
    };
  }, [active]);
}
