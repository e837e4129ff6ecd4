// Run by the test hook in the real program while a test gives the window keys and clicks (body of
// an async function; `params` comes first). The test ends what it sends with the Pause key, which
// nothing in the page acts on: the page gets keys in the order they are given, so once it has
// handled Pause, it has handled every key before it, and, when clicks reach it in their place
// among the keys, every click too. Then the script reports what the input did: every text field's
// value, where focus is, whether the command palette is open, the in-app browser's current
// folder, which radios are chosen, and where things are shown (for the test to aim at): each
// field, each of `params.buttons`, and the words of each of `params.texts` (as a radio's label
// shows them). With `params.row`, it also prints
// "ROW [x, y]" (a console line) as soon as the in-app browser shows a row of that name.
// `params.text`: where the words of that text would be drawn in "Expected fingerprint".
const shown = (el) => el.getClientRects().length > 0;
const nameOf = (el) =>
  el.labels?.[0]?.textContent.trim() || el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.id;
const fields = () =>
  [...document.querySelectorAll('input, textarea')].filter(
    (el) => el.tagName === 'TEXTAREA' || ['text', 'password', 'search', ''].includes(el.getAttribute('type') ?? ''),
  );
const paletteSelector = '[role="dialog"][aria-label="Command palette"]';
const middle = (el) => {
  const box = el.getBoundingClientRect();
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
};

const handled = new Promise((resolve) =>
  window.addEventListener('keydown', (event) => event.key === 'Pause' && resolve(true), true),
);

if (params.row) {
  const row = () =>
    [...document.querySelectorAll('[role="grid"] [role="row"]')].find(
      (el) => el.getAttribute('aria-rowindex') !== '1' && el.textContent.includes(params.row) && shown(el),
    );
  void (async () => {
    while (!row()) await new Promise((resolve) => setTimeout(resolve, 50));
    console.log('ROW ' + JSON.stringify(middle(row())));
  })();
}

// Only a hang guard, below the check's own (tests/support/hang_guard.py): what the test sent acts
// within moments of the page being live, and the check fails the moment it sees what the input did.
const guard = new Promise((resolve) => setTimeout(() => resolve(false), 240000));
const sawPause = await Promise.race([handled, guard]);
// What Pause itself set off, if anything, has run.
await new Promise((resolve) => setTimeout(resolve, 0));

// Where each word of `text` would be in the fingerprint field: its left edge, middle and right edge.
const words = {};
const fingerprint = fields().find((el) => nameOf(el) === 'Expected fingerprint (optional)');
if (params.text && fingerprint) {
  const style = getComputedStyle(fingerprint);
  const pen = document.createElement('canvas').getContext('2d');
  pen.font = style.font;
  const spacing = parseFloat(style.letterSpacing) || 0;
  const box = fingerprint.getBoundingClientRect();
  const left = box.x + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) - fingerprint.scrollLeft;
  const x = (prefix) => left + pen.measureText(prefix).width + spacing * prefix.length;
  const y = Math.round(box.y + box.height / 2);
  let at = 0;
  for (const word of params.text.split(' ')) {
    const before = params.text.slice(0, at);
    const after = params.text.slice(0, at + word.length);
    words[word] = { start: [Math.round(x(before)), y], middle: [Math.round((x(before) + x(after)) / 2), y],
                    end: [Math.round(x(after)), y] };
    at += word.length + 1;
  }
}

const active = document.activeElement;
const crumb = document.querySelector('[role="group"] nav [aria-current="page"]');
const button = (text) =>
  [...document.querySelectorAll('button')].find((el) => el.textContent.trim() === text && shown(el));
const leaf = (text) =>
  [...document.querySelectorAll('#root *')].find(
    (el) => el.children.length === 0 && el.textContent.trim() === text && shown(el),
  );
return JSON.stringify({
  sawPause,
  // Each field: its name, its value, and whether it is in the command palette.
  values: fields().map((el) => [nameOf(el), el.value, el.closest(paletteSelector) !== null]),
  focused: active && active !== document.body ? nameOf(active) : null,
  palette: [...document.querySelectorAll(paletteSelector)].some(shown),
  // The label of each radio chosen, in the page's order.
  checked: [...document.querySelectorAll('input[type="radio"]')]
    .filter((el) => el.checked && shown(el.closest('label') ?? el))
    .map((el) => el.closest('label')?.textContent.trim() ?? el.value),
  folder: crumb ? crumb.textContent : null,
  // The view's size, in the page's pixels.
  view: [window.innerWidth, window.innerHeight],
  // Where each field and button shown is, in the window: the middle of its box.
  at: Object.fromEntries([
    ...fields().filter(shown).map((el) => [nameOf(el), middle(el)]),
    ...(params.buttons ?? []).map((text) => [text, button(text) ? middle(button(text)) : null]),
  ]),
  // The box of each of `params.texts`: [x, y, width, height].
  boxes: Object.fromEntries(
    (params.texts ?? []).map((text) => {
      const box = leaf(text)?.getBoundingClientRect();
      return [text, box ? [box.x, box.y, box.width, box.height] : null];
    }),
  ),
  words,
});
