// Run by the test hook in the jobs probe: starts a long job and returns once it is under
// way, leaving it running for the close question. DIR is set by the test.
const DIR = '%DIR%';
// The page's module script may still be on its way when the hook starts.
for (let i = 0; i < 200 && !window.bridge; i++) await new Promise((r) => setTimeout(r, 25));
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
return JSON.stringify(started);
