// Fails the build unless the output is exactly the document, one script and one
// stylesheet, and the document runs no inline script.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';

const out = resolve(process.env.BREVANE_WEB_OUT ?? 'dist');
const problems = [];

const top = readdirSync(out).sort();
if (top.join(',') !== 'assets,index.html') problems.push(`unexpected top-level entries: ${top.join(', ')}`);
const assets = statSync(join(out, 'assets')).isDirectory() ? readdirSync(join(out, 'assets')).sort() : [];
const named = /^index-[A-Za-z0-9_-]{8}\.(js|css)$/;
const scripts = assets.filter((n) => named.test(n) && n.endsWith('.js'));
const styles = assets.filter((n) => named.test(n) && n.endsWith('.css'));
if (assets.length !== 2 || scripts.length !== 1 || styles.length !== 1)
  problems.push(`assets must be one index-<hash>.js and one index-<hash>.css: ${assets.join(', ')}`);

const html = readFileSync(join(out, 'index.html'), 'utf8');
for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
  if (match[2].trim() !== '') problems.push('the document holds an inline script');
  if (!/\bsrc=/.test(match[1])) problems.push('a script element without src');
}
if (/<[^>]+\son[a-z]+\s*=/i.test(html)) problems.push('the document holds an inline event handler');
if (scripts.length === 1 && !html.includes(`src="/assets/${scripts[0]}"`))
  problems.push('the document does not load the built script');
if (styles.length === 1 && !html.includes(`href="/assets/${styles[0]}"`))
  problems.push('the document does not load the built stylesheet');

if (problems.length) {
  for (const p of problems) console.error(`check-dist: ${p}`);
  process.exit(1);
}
