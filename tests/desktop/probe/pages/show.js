// Show one page for its screenshot.
await go(params.hash, params.title);
await settle();
// The colour scheme the page has taken from the desktop, and what it paints with it.
out.scheme = {
  prefersDark: matchMedia('(prefers-color-scheme: dark)').matches,
  colorScheme: getComputedStyle(document.documentElement).colorScheme,
  background: getComputedStyle(document.body).backgroundColor,
  foreground: getComputedStyle(document.body).color,
};
return JSON.stringify(out);
