// Run by the test hook in the real program (body of an async function); `T` (the test's
// paths) is put in front of it by session_end_itest.py. Starts the jobs and returns at
// once; their messages go to a channel no page listens to: the test watches the disk.
const invoke = async (command, args) =>
  JSON.parse(await window.webkit.messageHandlers.brevane.postMessage(JSON.stringify({ command, args })));
const nowhere = (id) => ({ __channel: id, page: 'no page' });
const out = {};
if (T.encrypt) {
  out.encrypt = await invoke('start_protect', {
    request: { inputs: [T.encrypt], format: 'compatible', passphrase: null }, onEvent: nowhere(1),
  });
}
if (T.extract) {
  out.extract = await invoke('start_open', {
    request: { archive: T.extract, passphrase: T.passphrase, into: T.into }, onEvent: nowhere(2),
  });
}
return JSON.stringify(out);
