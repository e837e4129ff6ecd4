// Wait for the two dropped e-mails to fill in the Extract page.
await until('the e-mail fill', () => listed('Archive').length > 0 && field('Passphrase')?.value);
out.hash = window.location.hash;
out.archive = listed('Archive')[0];
out.passphrase = field('Passphrase').value;
out.fingerprint = field('Expected fingerprint (optional)').value;
out.note = visible('[data-message-bar]').map(text);
await settle();
return JSON.stringify(out);
