// Build-time rendering of the first pages, run by scripts/prerender.mjs under Node inside a
// stand-in of the window the page starts in (see there).
import { renderToString } from 'react-dom/server';
import { page } from './firstPages';

export { firstPages } from './firstPages';

// The markup of the page as the current window location selects it.
export function renderFirstPage(): string {
  return renderToString(page());
}

// The element the first page is built into. Nothing on the built page acts before the script
// has taken it over: the window holds keys and clicks until then, but an assistive technology
// reaches the markup itself, where a press would change what the take-over then resets, or act
// on a window whose script never ran. So the built page is hidden from assistive technologies
// until the page has applied the launch request (see launchSettled).
export const firstPageRoot = '<div id="root" aria-hidden="true">';
