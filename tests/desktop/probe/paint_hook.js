// Run by the test hook in the real program: when the page first painted content and when its
// document was ready (its module run), in ms since the epoch (the same clock as the X11 watcher's);
// the page's own background colour as it is drawn; and the page the served document shows before
// any script has run: the level-1 headings of its pre-rendered markup outside hidden blocks.
const ready = () => performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd;
const served = new DOMParser().parseFromString(await (await fetch(location.href)).text(), 'text/html');
const firstPage = [...served.querySelectorAll('#root h1')]
  .filter((h) => !h.closest('[hidden]') && h.textContent !== 'Brevane')
  .map((h) => h.textContent);
const background = getComputedStyle(document.body).backgroundColor;
// Only the test's own guard limits how long the paint may take.
let paint;
while (!(paint = performance.getEntriesByName('first-contentful-paint')[0])) await new Promise((r) => setTimeout(r, 50));
const painted = performance.timeOrigin + paint.startTime;
return JSON.stringify({ painted, ready: ready(), background, firstPage });
