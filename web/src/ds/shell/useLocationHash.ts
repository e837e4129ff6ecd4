// The window's location hash, kept current: it changes with "hashchange" and "popstate", and
// a click on a link with a "#" is looked at again once the browser has followed it.
import { useEffect, useState } from 'react';

const readHash = () => (typeof window === 'undefined' ? '' : window.location.hash);

export function useLocationHash(): string {
  const [hash, setHash] = useState(readHash);
  useEffect(() => {
    const refresh = () => setHash(readHash());
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onClick = (event: MouseEvent) => {
      const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
      if (!link || !link.getAttribute('href')!.includes('#')) return;
      clearTimeout(timer);
      timer = setTimeout(refresh, 0);
    };
    refresh();
    window.addEventListener('hashchange', refresh);
    window.addEventListener('popstate', refresh);
    document.addEventListener('click', onClick);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('hashchange', refresh);
      window.removeEventListener('popstate', refresh);
      document.removeEventListener('click', onClick);
    };
  }, []);
  return hash;
}
