import { flushSync } from 'react-dom';
import { createRoot, hydrateRoot } from 'react-dom/client';
import './styles/index.css';
import { routeOf } from './app/AppRoot';
import { firstPages, page } from './firstPages';
import { readFirstPaint } from './native/heldPress';
import { sayTakingOver } from './native/live';

const root = document.getElementById('root');
if (root) {
  // Before anything changes: the window holds the user's clicks until the page is live, and then
  // aims each at what the first paint showed under it.
  sayTakingOver();
  readFirstPaint();
  // The document arrives with its first page already in it (rendered at build time from the
  // same components), so it is drawn before this script has even run: the script only takes
  // that markup over. Where the location selects another page than the one the document holds
  // (or a document holds none, as the development server's), the page is rendered afresh.
  const built = firstPages.find((p) => location.pathname === `/${p.document}`);
  if (root.firstElementChild && built && routeOf(built.hash) === routeOf(location.hash)) {
    // Taken over at once, in this task: the route checked above is the one the page is taken
    // over with (a link followed in between would leave the markup showing another page).
    flushSync(() => {
      hydrateRoot(root, page(), {
        // A mismatch means the built markup and the live page differ: say so where the test
        // build's console shows it.
        onRecoverableError: (error) => console.error('the first page did not match its pre-rendered markup:', error),
      });
    });
  } else {
    root.replaceChildren();
    createRoot(root).render(page());
  }
}
