// Run by the test hook in the jobs probe: starts a long job (and, with UNSAVED, puts a
// generated passphrase on screen) and returns once it is under way. Later, while the
// close question is up, the test creates files in DIR: "cancel" ends the job, "saved"
// says the passphrase is saved. DIR and UNSAVED are set by the test.
const DIR = '%DIR%';
const UNSAVED = %UNSAVED%;
while (!window.bridge) await new Promise((r) => setTimeout(r, 25));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits as long as the program runs: only the test's own guard limits how long it may take.
const flagged = async (name) => {
  for (;;) {
    try {
      await window.bridge.invoke('stat_path', { path: `${DIR}/${name}` });
      return;
    } catch {
      await sleep(50);
    }
  }
};
const started = await new Promise((resolve, reject) => {
  let answer = null;
  let going = false;
  const channel = window.bridge.channel((m) => {
    if (m.kind === 'progress' && m.bytes > 0) going = true;
    if (going && answer) resolve(answer);
  });
  window.bridge.invoke('start_protect', {
    request: { inputs: [`${DIR}/big/big.bin`], format: 'compatible', passphrase: null },
    onEvent: channel,
  }).then((a) => { answer = a; if (going) resolve(a); }, reject);
});
if (UNSAVED) await window.bridge.invoke('hold_passphrase', { unsaved: true });
(async () => {
  await flagged('cancel');
  await window.bridge.invoke('cancel_job', { job: started.job });
  if (!UNSAVED) return;
  await flagged('saved');
  await window.bridge.invoke('hold_passphrase', { unsaved: false });
})();
return JSON.stringify(started);
