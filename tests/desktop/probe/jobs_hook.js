// Run by the test hook in the jobs probe (body of an async function); DIR is set by the test.
const DIR = '%DIR%';
// The page's module script may still be on its way when the hook starts.
while (!window.bridge) await new Promise((r) => setTimeout(r, 25));
const out = {};
// Starts a job and gives its answer (or rejection) and, once it has ended, its messages.
let lastJob = null;
const job = async (command, request, onMessage = () => {}) => {
  const messages = [];
  let ended;
  const finished = new Promise((resolve) => { ended = resolve; });
  const channel = window.bridge.channel((m) => {
    messages.push(m);
    onMessage(m);
    if (m.kind !== 'progress') ended();
  });
  let started;
  try {
    started = { ok: await window.bridge.invoke(command, { request, onEvent: channel }) };
    lastJob = started.ok.job;
  } catch (e) {
    return { err: e, messages };
  }
  await finished;
  return { ...started, messages };
};

out.encrypt = await job('start_protect', { inputs: [`${DIR}/in`], format: 'default', passphrase: null });
const passphrase = out.encrypt.ok.passphrase;
out.extract = await job('start_open', { archive: out.encrypt.ok.output, passphrase, into: `${DIR}/out` });
out.mismatch = await job('start_open', {
  archive: out.encrypt.ok.output, passphrase, into: `${DIR}/mismatch`, expectedSha256: '0'.repeat(64),
});
// Cancelled once it has written part of its archive.
let cancelAnswer = null;
let cancelling = false;
out.cancelled = await job('start_protect', { inputs: [`${DIR}/big/big.bin`], format: 'compatible', passphrase: null },
  async (m) => {
    if (m.kind === 'progress' && m.bytes > 0 && !cancelling && lastJob === 4) {
      cancelling = true;
      cancelAnswer = await window.bridge.invoke('cancel_job', { job: lastJob });
    }
  });
out.cancelAnswer = cancelAnswer;
out.cancelAgain = await window.bridge.invoke('cancel_job', { job: 4 });
return JSON.stringify(out);
