// Shared by the page scripts of the desktop pages test: the body of an async function that the
// test build runs in the real page. A scenario's own steps follow this text.
// Besides the console lines the program prints, the script gathers what it sees from here on:
// page errors, rejected promises, policy violations and console errors.
const out = { errors: [] };
window.addEventListener('error', (event) => out.errors.push(String(event.message)));
window.addEventListener('unhandledrejection', (event) => out.errors.push(`rejection: ${event.reason}`));
document.addEventListener('securitypolicyviolation', (event) => out.errors.push(`policy: ${event.violatedDirective}`));
for (const level of ['error', 'warn']) {
  const original = console[level];
  console[level] = (...args) => {
    out.errors.push(`console.${level}: ${args.map(String).join(' ')}`);
    original.apply(console, args);
  };
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Every wait of the script only guards against a hang, and all of them share one limit: 9 minutes
// from the script's start, below the 10 its driver waits for the script's result (PAGE_GUARD), so
// that a hang is named by what the script waited for, and a slow machine has the whole time.
const deadline = Date.now() + 9 * 60 * 1000;
const until = async (what, test) => {
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
};
const shown = (el) => el !== null && el !== undefined && el.getClientRects().length > 0;
const visible = (selector) => [...document.querySelectorAll(selector)].filter(shown);
const text = (el) => (el.textContent || '').trim();
const button = (name) =>
  visible('button').find((b) => b.getAttribute('aria-label') === name || text(b) === name);
const press = async (name) => {
  const b = await until(`button ${name}`, () => {
    const found = button(name);
    return found && !found.disabled ? found : null;
  });
  b.click();
};
const field = (label) => {
  const l = visible('label').find((x) => text(x) === label);
  return l ? document.getElementById(l.htmlFor) : null;
};
const fill = (el, value) => {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
const radio = (label) => visible('label').find((l) => l.querySelector('input[type=radio]') && text(l) === label)?.querySelector('input');
const hasText = (wanted) => visible('p, h1, h2, div, output, li, span').some((el) => text(el) === wanted);
const heading = () => visible('h1').map(text);
const listed = (name) => visible(`ul[aria-label="${name}"] li`).map((li) => text(li.firstElementChild));
// Lets transitions end before the test takes its screenshot of the final state.
const settle = () => sleep(600);
const go = async (hash, title) => {
  window.location.hash = hash;
  await until(`page ${title}`, () => heading().includes(title));
};
// The script acts past the input the window holds until the page is live: it acts only on the
// live page, as a user's input does, never on markup the page is still taking over.
await until('the page to be live', () => window.__brevaneTestLive === true && heading().length > 0);
