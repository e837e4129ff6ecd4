// Run by the test hook of the program that bench/typing starts (body of an async function; the
// bench puts `params` first: `field`, one of "extract-passphrase", "encrypt-passphrase",
// "fingerprint", "palette", and `count`, how many characters it will type).
// It readies the field as a person would leave it before typing (the page's own focus on the
// Extract page's passphrase; the mode "Type my own" on Encrypt; the command palette opened), says
// "TYPING-READY" on the console, and gives back when the field held all the characters: the moment
// its value reached `count` characters and the next frame after it, in milliseconds since the
// epoch, the clock the bench reads when its last key has been sent; and the field's kind and size,
// for the plain field of the same kind and size the bench types into beside it.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Only a hang guard for a page that never gets ready; the bench has its own limit.
const end = Date.now() + 60000;
const until = async (ready) => {
  while (!ready()) {
    if (Date.now() > end) throw new Error(`not ready: ${params.field}`);
    await sleep(20);
  }
};
const shown = (el) => el !== null && el.getClientRects().length > 0;
const byId = (id) => document.getElementById(id);

// The Extract page, started on an archive, puts focus in its passphrase field once it is live.
if (params.field !== 'encrypt-passphrase') await until(() => document.activeElement === byId('open-passphrase'));
let field;
if (params.field === 'extract-passphrase') {
  field = byId('open-passphrase');
} else if (params.field === 'fingerprint') {
  field = byId('open-fingerprint');
  field.focus();
} else if (params.field === 'encrypt-passphrase') {
  // The Encrypt page, started on a file, is live once it lists it.
  await until(() => shown(document.querySelector('ul[aria-label="Files and folders"] li')));
  document.querySelector('input[type="radio"][value="own"]').click();
  await until(() => shown(byId('own-passphrase')));
  field = byId('own-passphrase');
  field.focus();
} else if (params.field === 'palette') {
  document.querySelector('input[aria-label="Search pages and commands"]').click();
  await until(() => document.activeElement?.closest('[role="dialog"][aria-label="Command palette"]') != null);
  field = document.activeElement;
} else {
  throw new Error(`unknown field ${params.field}`);
}
await until(() => document.activeElement === field);
// Whatever the readying set off has settled.
await sleep(500);

const held = new Promise((resolve) => {
  const listener = () => {
    if (field.value.length < params.count) return;
    document.removeEventListener('input', listener, true);
    const at = Date.now();
    requestAnimationFrame(() => {
      const frame = Date.now();
      // Read once the time is taken: reading a box may lay the page out.
      const box = field.getBoundingClientRect();
      resolve({ held: at, frame, value: field.value.length, type: field.type, width: box.width, height: box.height });
    });
  };
  document.addEventListener('input', listener, true);
});
console.log('TYPING-READY');
// Out of time: how many characters the field holds, for the bench's message.
const outOfTime = sleep(Math.max(0, end - Date.now())).then(() => ({ held: -1, value: field.value.length }));
return JSON.stringify(await Promise.race([held, outOfTime]));
