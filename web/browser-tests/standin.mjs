// A stand-in for the native side of the whole program (pages/program.html), as script text for
// the harness's `init`. It answers the commands from `answers` (merged over the defaults below),
// records every call ({ command, args }) in window.__standIn.calls, and lets a check send messages on the channel of
// the last call of a command: window.__standIn.send('start_protect', { kind: 'progress', … }).
const DEFAULTS = {
  launch: { action: null, paths: [], classic: false },
  watch_drag_drop: null,
  hold_passphrase: null,
  check_passphrase: null,
  pick_inputs: ['/home/u/docs'],
  start_protect: { job: 1, output: '/home/u/docs.orxz', passphrase: null },
  cancel_job: true,
  show_in_folder: null,
  compose_email: null,
  list_roots: [{ path: '/home/u', name: 'Home', kind: 'folder', size: null, modified: null, parent: null }],
  list_folder: [],
};

export function programBridge(answers = {}) {
  const all = { ...DEFAULTS, ...answers };
  return `(${install})(${JSON.stringify(all)});`;
}

function install(answers) {
  const calls = [];
  const channels = new Map();
  window.__standIn = {
    calls,
    send(command, message) {
      const channel = channels.get(command);
      if (!channel) throw new Error(`no channel from ${command}`);
      window.__brevaneChannel(channel.__channel, channel.page, JSON.stringify(message));
    },
  };
  window.webkit = { messageHandlers: { brevane: { postMessage(body) {
    const { command, args } = JSON.parse(body);
    calls.push({ command, args });
    if (args && args.onEvent) channels.set(command, args.onEvent);
    return Promise.resolve(JSON.stringify(command in answers
      ? { ok: true, value: answers[command] } : { ok: false, error: `command ${command} not found` }));
  } } } };
}
