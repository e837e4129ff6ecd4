// Run by the test hook in the real program once its page has loaded (body of an async function).
const out = {};
const invoke = async (command, args = {}) => {
  const reply = JSON.parse(await window.webkit.messageHandlers.brevane.postMessage(JSON.stringify({ command, args })));
  return reply;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The module script ran: it filled the root element. Each wait here lasts as long as it must:
// only the test's own guard limits it.
while (!document.getElementById('root')?.hasChildNodes()) await sleep(50);
out.moduleRan = true;
// An inline script is refused by the policy, whenever it is added.
let violations = 0;
document.addEventListener('securitypolicyviolation', () => { violations++; });
const s = document.createElement('script');
s.textContent = 'window.__inlineProbe = true;';
document.head.appendChild(s);
// An inline script let through has run by now; a refused one raises its violation event later.
if (window.__inlineProbe !== true) while (violations === 0) await sleep(50);
out.inlineBlocked = window.__inlineProbe !== true;
out.frozen = Object.isFrozen(Object.prototype);
out.launch = await invoke('launch');
out.launchAgain = await invoke('launch', { extra: [1] });
out.wrongCase = await invoke('Launch');
out.unknown = await invoke('get_secret');
out.badArg = await invoke('cancel_job', { job: '1' });
out.cancel = await invoke('cancel_job', { job: 1 });
out.inspect = await invoke('inspect_archive', { archive: '/nonexistent/x.orxz' });
const r = await fetch('/index.html');
out.status = r.status;
out.csp = r.headers.get('Content-Security-Policy');
out.type = r.headers.get('Content-Type');
return JSON.stringify(out);
