// Run by the test hook in the jobs probe: a generated passphrase is on screen, no job runs.
for (let i = 0; i < 200 && !window.bridge; i++) await new Promise((r) => setTimeout(r, 25));
return JSON.stringify({ held: await window.bridge.invoke('hold_passphrase', { unsaved: true }) });
