// Report which page the start-up verb chose and what it filled in.
await sleep(500);
out.hash = window.location.hash;
out.heading = heading();
out.inputs = listed('Files and folders');
out.archive = listed('Archive');
out.zipChecked = radio('.zip')?.checked ?? null;
return JSON.stringify(out);
