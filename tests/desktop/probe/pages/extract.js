// Extract the archive given at start-up beside it, with the passphrase and an expected fingerprint.
out.archive = await until('the archive', () => listed('Archive')[0]);
out.hash = window.location.hash;
const passphrase = await until('the passphrase field', () => field('Passphrase'));
// Started to open an archive, the page puts keyboard focus where the user goes on: its passphrase.
await until('focus on the passphrase field', () => document.activeElement === passphrase);
fill(passphrase, params.passphrase);
fill(await until('the fingerprint field', () => field('Expected fingerprint (optional)')), params.expected);
await press('Extract');
const failed = () => visible('[data-message-bar]').some((bar) => bar.getAttribute('role') === 'alert' && !text(bar).startsWith('This zip'));
await until('the outcome', () => hasText('Extracted') || failed());
out.done = hasText('Extracted');
out.fingerprint = visible('[data-fingerprint]').map(text)[0] ?? null;
out.bars = visible('[data-message-bar]').map(text);
await settle();
return JSON.stringify(out);
