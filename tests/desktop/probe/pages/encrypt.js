// Encrypt the folder given at start-up with a generated passphrase, then compose both e-mails.
out.inputs = await until('the inputs', () => (listed('Files and folders').length ? listed('Files and folders') : null));
out.hash = window.location.hash;
out.zipChecked = radio('.zip')?.checked ?? null;
await press('Encrypt');
await until('the done outcome', () => hasText('Encrypted'));
// The form went with the job's start: focus follows the job to its outcome instead of the page's body.
await until('focus on the outcome', () => text(document.activeElement) === 'Encrypted');
out.fingerprint = text(visible('[data-fingerprint]')[0]);
out.passphrase = visible('textarea')[0]?.value ?? null;
out.summary = text(visible('[data-job-summary]')[0]);
await go('#unlock', 'Extract');
await go('#protect', 'Encrypt');
out.passphraseStillShown = visible('textarea')[0]?.value ?? null;
await press('Email it (2 messages)');
await until('the drafts', () => hasText('Two drafts opened in your mail app.') || hasText('Couldn’t open your mail app.'));
out.sent = hasText('Two drafts opened in your mail app.');
await settle();
return JSON.stringify(out);
