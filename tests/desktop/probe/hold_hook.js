// Run by the test hook in the jobs probe: a generated passphrase is on screen, no job runs.
while (!window.bridge) await new Promise((r) => setTimeout(r, 25));
return JSON.stringify({ held: await window.bridge.invoke('hold_passphrase', { unsaved: true }) });
