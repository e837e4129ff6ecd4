// Focus under real key presses: Tab past the page's last control and Shift+Tab before its first,
// then the command palette to the Extract page and on with Tab. The test presses the keys the
// script asks for, in turn: the console line "KEYS <n> <JSON list>" asks for step n ("click x y"
// clicks there in the window, "type text" types the text, anything else is an xdotool key name),
// and "KEYS-DONE" ends the steps.
const named = (el) => {
  if (!document.hasFocus()) return 'outside the page';
  if (!el || el === document.body) return 'body';
  return `${el.tagName.toLowerCase()} ${(el.getAttribute('aria-label') ?? text(el)).replace(/\s+/g, ' ')}`;
};
let step = 0;
const ask = (keys) => console.log(`KEYS ${step++} ${JSON.stringify(keys)}`);
// A key that never comes, or acts on nothing, ends the run at the script's limit.
const after = async (keys, what, done) => {
  const before = named(document.activeElement);
  ask(keys);
  await until(what, () => done(before));
  out.after.push(named(document.activeElement));
};
const focusMoved = (before) => named(document.activeElement) !== before;

await until('the inputs', () => listed('Files and folders').length > 0);
const last = await until('the Encrypt button', () => {
  const b = button('Encrypt');
  return b && !b.disabled ? b : null;
});
// A click on a blank part of the sidebar gives the page the window's keyboard focus.
let clicked = false;
window.addEventListener('click', () => { clicked = true; }, { once: true });
ask(['click 100 650']);
await until('the click', () => clicked && document.hasFocus());
last.focus();
out.start = named(document.activeElement);
out.after = [];
await after(['Tab'], 'a move of focus on Tab', focusMoved);
await after(['shift+Tab'], 'a move of focus on Shift+Tab', focusMoved);
await after(['ctrl+k', 'type xtr', 'Return'], 'the Extract page with the palette gone',
  () => window.location.hash === '#unlock' && document.querySelector('[role="dialog"]') === null);
await after(['Tab'], 'a move of focus on Tab', focusMoved);
console.log('KEYS-DONE');
return JSON.stringify(out);
