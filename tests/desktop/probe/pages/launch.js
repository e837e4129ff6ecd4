// Report which page the start-up verb chose and what it filled in. The launch answer reaches the
// page after its first render, later still on a busy machine: wait until it has chosen a page and
// filled something in (a verb that fills in nothing times out, and the check fails), then a while
// longer so that a late change would still be seen.
await until('the start-up verb to be applied',
  () => window.location.hash !== '' && (listed('Files and folders').length > 0 || listed('Archive').length > 0));
await sleep(500);
out.hash = window.location.hash;
out.heading = heading();
out.inputs = listed('Files and folders');
out.archive = listed('Archive');
out.zipChecked = radio('.zip')?.checked ?? null;
return JSON.stringify(out);
