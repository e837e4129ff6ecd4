// Run by the test hook in the real program: when the page first painted content and when its
// document was ready (its module run), in ms since the epoch (the same clock as the X11 watcher's).
const ready = () => performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd;
for (let i = 0; i < 400; i++) {
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  if (paint) return JSON.stringify({ painted: performance.timeOrigin + paint.startTime, ready: ready() });
  await new Promise((r) => setTimeout(r, 50));
}
return JSON.stringify({ painted: null, ready: ready() });
