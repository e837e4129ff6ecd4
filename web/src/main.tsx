import { createRoot, hydrateRoot } from 'react-dom/client';
import './styles/index.css';
import { page } from './firstPages';

const root = document.getElementById('root');
if (root) {
  // The document arrives with the first page already in it (rendered at build time from the
  // same components), so it is drawn before this script has even run: the script only takes
  // that markup over. A document without it (the development server's) is rendered here.
  if (root.firstElementChild) {
    hydrateRoot(root, page(), {
      // A mismatch means the built markup and the live page differ: say so where the test
      // build's console shows it.
      onRecoverableError: (error) => console.error('the first page did not match its pre-rendered markup:', error),
    });
  } else {
    createRoot(root).render(page());
  }
}
