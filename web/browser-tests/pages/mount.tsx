// Renders a test page the way the program renders itself (strict mode, the program's stylesheet)
// and marks the body `data-ready` once React has committed, which the harness waits for.
import { StrictMode, useEffect, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import './pages.css';

function Ready({ children }: { children: ReactNode }) {
  useEffect(() => {
    document.body.dataset.ready = 'true';
  }, []);
  return children;
}

export function mount(page: ReactNode): void {
  const root = document.getElementById('root');
  if (!root) throw new Error('the test page has no #root');
  createRoot(root).render(
    <StrictMode>
      <Ready>{page}</Ready>
    </StrictMode>,
  );
}
