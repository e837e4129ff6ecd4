// Run by the test hook in the real program while the test acts at the window's first paint (body of
// an async function; `params` comes first). It waits for what the test did to have acted: the
// characters typed (`params.typed`) to have arrived somewhere, and the command palette to be open
// when the test opened it (`params.palette`);
// then it reports every text field's value, where focus is, and where the fields are shown.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const shown = (el) => el.getClientRects().length > 0;
const nameOf = (el) =>
  el.labels?.[0]?.textContent.trim() || el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.id;
const fields = () =>
  [...document.querySelectorAll('input, textarea')].filter(
    (el) => el.tagName === 'TEXTAREA' || ['text', 'password', 'search', ''].includes(el.getAttribute('type') ?? ''),
  );
const paletteSelector = '[role="dialog"][aria-label="Command palette"]';
const palette = () => [...document.querySelectorAll(paletteSelector)].some(shown);
const arrived = () => fields().reduce((n, el) => n + el.value.length, 0);
const acted = () => arrived() >= params.typed.length && (!params.palette || palette());
// Only a hang guard: what the test sent acts within moments of the page being live.
const end = Date.now() + 90000;
while (!acted() && Date.now() < end) await sleep(25);
// A key acting twice, or late, would show in a second look.
await sleep(500);
const active = document.activeElement;
return JSON.stringify({
  // Each field: its name, its value, and whether it is in the command palette.
  values: fields().map((el) => [nameOf(el), el.value, el.closest(paletteSelector) !== null]),
  focused: active && active !== document.body ? nameOf(active) : null,
  palette: palette(),
  // Where each field shown is, in the window: the middle of its box.
  at: Object.fromEntries(
    fields()
      .filter(shown)
      .map((el) => {
        const box = el.getBoundingClientRect();
        return [nameOf(el), [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]];
      }),
  ),
});
