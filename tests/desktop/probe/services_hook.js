// Run by the test hook in the real program (body of an async function); `T` (the test's
// paths) is put in front of it by services_itest.py. Steps that need the test's hands
// (a drag, a chooser) are announced on the console and awaited through a flag file.
const invoke = async (command, args = {}) =>
  JSON.parse(await window.webkit.messageHandlers.brevane.postMessage(JSON.stringify({ command, args })));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits as long as the program runs: only the test's own guard limits how long it may take.
const flagged = async (flag) => {
  while (!(await invoke('stat_path', { path: flag })).ok) await sleep(50);
  return true;
};
const out = {};
out.listed = await invoke('list_folder', { path: T.folder });
out.stat = await invoke('stat_path', { path: T.folder + '/to-file' });
out.roots = await invoke('list_roots');
out.missing = await invoke('list_folder', { path: T.folder + '/missing' });

// Deliberate faults the console check must catch.
console.error('deliberate console error');
const s = document.createElement('script');
s.textContent = 'window.__inlineRan = true;';
document.head.appendChild(s);
// The violation is reported asynchronously; an inline script let through has run by now.
if (!window.__inlineRan) while (window.__brevaneViolations.length === 0) await sleep(50);
out.violations = window.__brevaneViolations.length;

// A link dragged onto the window must leave the page (and this script) alone.
window.__marker = 'kept';
console.log('STEP drop-ready');
out.dropDone = await flagged(T.dropFlag);
await sleep(500);
out.marker = window.__marker ?? null;
out.href = location.href;

console.log('STEP chooser');
out.picked = await invoke('pick_archive');

out.mail = await invoke('read_emails', { paths: [T.mail] });
return JSON.stringify(out);
