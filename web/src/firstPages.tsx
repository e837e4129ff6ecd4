// The page as the window first shows it, one element tree for both sides: rendered into the
// documents at build time, and taken over (hydrated) by the script in the window. The two
// must give the same markup, or the page would change under the user's eyes as it starts.
import { StrictMode } from 'react';
import { AppRoot } from './app/AppRoot';

export function page() {
  return (
    <StrictMode>
      <AppRoot />
    </StrictMode>
  );
}

// Each document the window can start on, and the location hash it is opened with: the route,
// and so the page shown, comes from the hash. The window opens the Extract document when it is
// started to open an archive, so that it never shows Encrypt first.
export const firstPages = [
  { document: 'index.html', hash: '' },
  { document: 'extract.html', hash: '#unlock' },
] as const;
