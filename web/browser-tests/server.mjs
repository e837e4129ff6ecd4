// Serves a built folder the way the desktop shell serves the page: the manifest's content
// security policy (plus a script directive for the folder's own scripts) on every document, and
// Object.prototype frozen before any script of the page runs.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, resolve, sep } from 'node:path';

const manifest = JSON.parse(readFileSync(new URL('../manifest.json', import.meta.url), 'utf8'));
const FREEZE_PATH = '/__harness/freeze.js';
const FREEZE_SCRIPT = 'Object.freeze(Object.prototype);\n';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

function scriptHashes(root) {
  const assets = join(root, 'assets');
  if (!existsSync(assets)) return [];
  return readdirSync(assets)
    .filter((n) => n.endsWith('.js'))
    .sort()
    .map((n) => `'sha256-${createHash('sha256').update(readFileSync(join(assets, n))).digest('base64')}'`);
}

// The policy the shell sends: the manifest's policy and `script-src 'self'` with the scripts' hashes.
export function policyFor(root) {
  return `${manifest.contentSecurityPolicy}; script-src 'self' ${scriptHashes(root).join(' ')}`.trimEnd();
}

// Starts serving `root` on 127.0.0.1; resolves to { origin, close }.
export async function serve(root) {
  root = resolve(root);
  const policy = policyFor(root);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path === '/favicon.ico') return res.writeHead(204).end();
    if (path === FREEZE_PATH) {
      return res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(FREEZE_SCRIPT);
    }
    const full = join(root, path.endsWith('/') ? `${path}index.html` : path);
    if (!full.startsWith(root + sep) || !existsSync(full) || !statSync(full).isFile()) {
      return res.writeHead(404).end();
    }
    const type = TYPES[full.slice(full.lastIndexOf('.'))] ?? 'application/octet-stream';
    let body = readFileSync(full);
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type === 'text/html') {
      headers['Content-Security-Policy'] = policy;
      // A classic script at the top of the head runs before the page's module scripts.
      body = body.toString('utf8').replace(/<head>/i, `<head><script src="${FREEZE_PATH}"></script>`);
    }
    res.writeHead(200, headers).end(body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  };
}
