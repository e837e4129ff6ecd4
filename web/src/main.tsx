import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { AppRoot } from './app/AppRoot';

const root = document.getElementById('root');
if (root) {
  // Rendered while the module runs, not in a later task: the document's first frame then shows
  // the page, and its load events and an empty frame no longer come before it.
  const app = createRoot(root);
  flushSync(() =>
    app.render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    ),
  );
}
