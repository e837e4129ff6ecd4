// Report which page the start-up verb chose and what it filled in. The launch answer reaches the
// page after its first render, later still on a busy machine: wait until it has chosen a page and
// filled something in (a verb that fills in nothing times out, and the check fails), then a while
// longer so that a late change would still be seen. Then where focus is at start-up, and where
// the first Tab takes it.
await until('the start-up verb to be applied',
  () => window.location.hash !== '' && (listed('Files and folders').length > 0 || listed('Archive').length > 0));
await sleep(500);
out.hash = window.location.hash;
out.heading = heading();
out.inputs = listed('Files and folders');
out.archive = listed('Archive');
out.zipChecked = radio('.zip')?.checked ?? null;
// Focus at start-up: nowhere, unless the page put it somewhere; then the first Tab, pressed with
// the window focused as it is when it opens (no click: a click would move the place Tab goes on
// from).
const named = (el) => {
  if (!el || el === document.body) return 'body';
  return `${el.tagName.toLowerCase()} ${(el.getAttribute('aria-label') ?? (el.id || text(el))).replace(/\s+/g, ' ')}`;
};
// An archive's inspection comes after its name: the page puts focus in its field once it is in.
if (window.location.hash === '#unlock') {
  await until('focus in the passphrase field', () => document.activeElement?.id === 'open-passphrase');
}
out.focusAtStart = named(document.activeElement);
console.log(`KEYS 0 ${JSON.stringify(['Tab'])}`);
await until('a move of focus on Tab', () => named(document.activeElement) !== out.focusAtStart);
out.focusAfterTab = named(document.activeElement);
console.log('KEYS-DONE');
return JSON.stringify(out);
