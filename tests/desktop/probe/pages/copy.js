// Encrypt the file given at start-up with a generated passphrase, then let the test press "Copy"
// by real keys, twice, while it reads the accessibility bus. Console lines: "COPY-READY" once the
// outcome is shown and Copy has focus; "COPY-CHECK <n>" once press n has had its effect on the
// page (0: once Shift was pressed), after which a paragraph "copy-check <n>" is added to the body:
// when the bus has carried that mark, it has carried everything the press caused before it.
await until('the page', () => heading().length > 0);
await until('the inputs', () => listed('Files and folders').length > 0);
await press('Encrypt');
await until('the done outcome', () => hasText('Encrypted'));
const copy = await until('the Copy button', () => button('Copy passphrase'));
// Each press's clipboard write, seen settling, so the script knows when the press is over.
const clipboard = navigator.clipboard;
const write = clipboard.writeText.bind(clipboard);
const writes = [];
Object.defineProperty(clipboard, 'writeText', {
  configurable: true,
  value: (value) => {
    const written = write(value);
    writes.push(written.then(() => 'copied', () => 'failed'));
    return written;
  },
});
const rendered = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
const marked = async (n) => {
  await rendered();
  const mark = document.createElement('p');
  mark.textContent = `copy-check ${n}`;
  document.body.append(mark);
  console.log(`COPY-CHECK ${n}`);
};
// Shift alone, pressed once the test has read the tree, asks for the mark that starts the count:
// what the reading itself brought out (the outcome as it was first shown) comes before it.
let shifted = false;
document.addEventListener('keydown', (event) => { if (event.key === 'Shift') shifted = true; });
copy.focus();
await rendered();
console.log('COPY-READY');
await until('Shift', () => shifted);
await marked(0);
out.results = [];
for (let n = 1; n <= 2; n += 1) {
  await until(`press ${n} of Copy`, () => writes.length >= n);
  out.results.push(await writes[n - 1]);
  await marked(n);
}
return JSON.stringify(out);
