// Fails the build unless the output is exactly the documents (one for each page the window can
// start on), one script and one stylesheet, and no document runs an inline script or arrives
// without its first page in it.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';

const out = resolve(process.env.BREVANE_WEB_OUT ?? 'dist');
const problems = [];

const top = readdirSync(out).sort();
const documents = ['extract.html', 'index.html'];
if (top.join(',') !== ['assets', ...documents].join(',')) problems.push(`unexpected top-level entries: ${top.join(', ')}`);
const assets = statSync(join(out, 'assets')).isDirectory() ? readdirSync(join(out, 'assets')).sort() : [];
const named = /^index-[A-Za-z0-9_-]{8}\.(js|css)$/;
const scripts = assets.filter((n) => named.test(n) && n.endsWith('.js'));
const styles = assets.filter((n) => named.test(n) && n.endsWith('.css'));
if (assets.length !== 2 || scripts.length !== 1 || styles.length !== 1)
  problems.push(`assets must be one index-<hash>.js and one index-<hash>.css: ${assets.join(', ')}`);

for (const document of documents) {
  let html;
  try {
    html = readFileSync(join(out, document), 'utf8');
  } catch {
    problems.push(`${document} is missing`);
    continue;
  }
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (match[2].trim() !== '') problems.push(`${document} holds an inline script`);
    if (!/\bsrc=/.test(match[1])) problems.push(`${document}: a script element without src`);
  }
  if (/<[^>]+\son[a-z]+\s*=/i.test(html)) problems.push(`${document} holds an inline event handler`);
  if (scripts.length === 1 && !html.includes(`src="/assets/${scripts[0]}"`))
    problems.push(`${document} does not load the built script`);
  if (styles.length === 1 && !html.includes(`href="/assets/${styles[0]}"`))
    problems.push(`${document} does not load the built stylesheet`);
  if (!/<div id="root"[^>]*><[a-z]/.test(html)) problems.push(`${document} arrives without its first page`);
  if (!html.includes('<div id="root" aria-hidden="true">'))
    problems.push(`${document}: its first page is not hidden from assistive technologies until the script takes it over`);
  // The shell marks a document awaiting a launch on its root element's start tag.
  if (!/^<!doctype html>\s*<html[\s>]/i.test(html)) problems.push(`${document} does not open with its root element`);
}

if (problems.length) {
  for (const p of problems) console.error(`check-dist: ${p}`);
  process.exit(1);
}
