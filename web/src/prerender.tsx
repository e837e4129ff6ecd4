// Build-time rendering of the first pages, run by scripts/prerender.mjs under Node inside a
// stand-in of the window the page starts in (see there).
import { renderToString } from 'react-dom/server';
import { page } from './firstPages';

export { firstPages } from './firstPages';

// The markup of the page as the current window location selects it.
export function renderFirstPage(): string {
  return renderToString(page());
}
