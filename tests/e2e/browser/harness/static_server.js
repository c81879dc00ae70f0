import { createReadStream } from 'node:fs';
import { readdir, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, relative, resolve, sep } from 'node:path';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ico': 'image/x-icon',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
};

async function isFile(path) {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

// The file a request path names inside `root`, or undefined when it would leave the root.
function fileInside(root, rawPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(rawPath);
  } catch {
    return undefined;
  }
  if (decoded.includes('\0')) return undefined;
  const path = resolve(root, `.${decoded}`);
  return path === root || path.startsWith(root + sep) ? path : undefined;
}

// The root ('') and the top folders of `root` that hold files other than pages, such as `_nuxt`.
async function assetFolders(root) {
  const folders = new Set(['']);
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || extname(entry.name) === '.html') continue;
    const parts = relative(root, join(entry.parentPath, entry.name)).split(sep);
    if (parts.length > 1) folders.add(parts[0]);
  }
  return folders;
}

// A path naming no file that still looks for a file of the build: one with an extension in the
// root or under a folder of assets ('/_nuxt/x.js'). Any other path is a page address
// ('/projects/p/files/README.md').
function isMissingAsset(path, folders) {
  if (extname(path) === '') return false;
  const parts = path.split('/').filter(Boolean);
  return folders.has(parts.length > 1 ? parts[0] : '');
}

// Serves a built single-page application from `dir` on a free loopback port. Paths that name no
// file get index.html, so client-side routes load, unless they look for a missing file of the
// build, which gets 404.
export async function serveStaticDirectory(dir) {
  const root = resolve(dir);
  const folders = await assetFolders(root);
  const server = createServer(async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const rawPath = new URL(req.url, 'http://localhost').pathname;
    const requested = fileInside(root, rawPath);
    let file;
    if (requested && (await isFile(requested))) file = requested;
    else if (requested && (await isFile(join(requested, 'index.html')))) file = join(requested, 'index.html');
    else if (requested && !isMissingAsset(relative(root, requested).split(sep).join('/'), folders)) file = join(root, 'index.html');
    if (!file || !(await isFile(file))) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found');
      return;
    }
    const { size } = await stat(file);
    res.writeHead(200, {
      'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream',
      'Content-Length': size,
      'Cache-Control': 'no-store',
    });
    if (req.method === 'HEAD') res.end();
    else createReadStream(file).pipe(res);
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', done);
  });
  const { port } = server.address();
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((done) => {
        server.close(() => done());
        server.closeAllConnections();
      }),
  };
}
