// Run by the test hook in the real program: when the page first painted content, in ms since
// the epoch (the same clock as the X11 watcher's).
for (let i = 0; i < 400; i++) {
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  if (paint) return JSON.stringify({ painted: performance.timeOrigin + paint.startTime });
  await new Promise((r) => setTimeout(r, 50));
}
return JSON.stringify({ painted: null });
