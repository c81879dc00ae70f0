import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { seedLocalStorage } from './harness/local_storage.js';
import { serveStaticDirectory } from './harness/static_server.js';

const indexHtml = `<!doctype html><html><head><title>loading</title><script src="/assets/app.js"></script></head><body>index</body></html>`;
// The page shows the stored value in its title, then changes it, as an application would.
const appJs = `document.title = localStorage.getItem('quorbital-test-key') ?? 'none';
localStorage.setItem('quorbital-test-key', JSON.stringify({ changedBy: 'page' }));`;

let dir;
let server;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'qb-static-'));
  await mkdir(join(dir, 'assets'));
  await writeFile(join(dir, 'index.html'), indexHtml);
  await writeFile(join(dir, 'assets', 'app.js'), appJs);
  await mkdir(join(dir, 'settings'));
  await writeFile(join(dir, 'settings', 'index.html'), indexHtml);
  await writeFile(join(tmpdir(), 'qb-static-outside.txt'), 'outside');
  server = await serveStaticDirectory(dir);
});
after(async () => {
  await server.close();
  await rm(dir, { recursive: true, force: true });
});

// A request with the path sent exactly as written, without the URL normalisation of fetch.
function rawGet(path) {
  return new Promise((done, fail) => {
    const req = request({ host: '127.0.0.1', port: server.port, path }, (res) => {
      let body = '';
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => done({ status: res.statusCode, type: res.headers['content-type'], body }));
    });
    req.on('error', fail);
    req.end();
  });
}

describe('static directory server', () => {
  const cases = [
    { path: '/', status: 200, type: /^text\/html/, body: /index/ },
    { path: '/assets/app.js', status: 200, type: /^text\/javascript/, body: /localStorage/ },
    { path: '/projects/p-1/threads', status: 200, type: /^text\/html/, body: /index/, name: 'a client-side route falls back to index.html' },
    { path: '/assets/missing.js', status: 404, name: 'a missing asset is not replaced by index.html' },
    { path: '/assets/chunks/missing.css', status: 404, name: 'a missing asset deeper in a folder of assets' },
    { path: '/missing.png', status: 404, name: 'a missing file of the root' },
    { path: '/projects/p-1/files/README.md', status: 200, type: /^text\/html/, body: /index/, name: 'a page address ending in a file name falls back to index.html' },
    { path: '/projects/p-1/files/docs%2Fguide.md', status: 200, type: /^text\/html/, body: /index/, name: 'an encoded page address ending in a file name falls back' },
    { path: '/settings/notes.md', status: 200, type: /^text\/html/, body: /index/, name: 'a folder of pages is no folder of assets' },
    { path: '/../qb-static-outside.txt', status: 404, name: 'a path that climbs out of the root' },
    { path: '/%2e%2e/qb-static-outside.txt', status: 404, name: 'an encoded path that climbs out of the root' },
  ];
  for (const c of cases) {
    it(c.name ?? `serves ${c.path}`, async () => {
      const answer = await rawGet(c.path);
      assert.equal(answer.status, c.status);
      if (c.type) assert.match(answer.type, c.type);
      if (c.body) assert.match(answer.body, c.body);
    });
  }

  it('lets Chromium start the page with a seeded storage value that later reloads keep changed', async () => {
    const browser = await launchChromium();
    try {
      await seedLocalStorage(browser.context, server.origin, { 'quorbital-test-key': { profiles: ['seeded'] } });
      const page = await browser.newPage();
      await page.goto(`${server.origin}/settings/services`);
      assert.equal(await page.title(), '{"profiles":["seeded"]}');
      await page.reload();
      assert.equal(await page.title(), '{"changedBy":"page"}');
    } finally {
      await browser.close();
    }
  });
});
