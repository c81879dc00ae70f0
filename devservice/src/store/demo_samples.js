import { deflateSync } from 'node:zlib';

// The files the demo project's folder starts with: a little web service with its sources, a README,
// a picture, a sound and an `.env` kept out of the repository, so the files page has something of
// every kind to show.

const crcTable = Array.from({ length: 256 }, (_, index) => {
  let value = index;
  for (let bit = 0; bit < 8; bit += 1) value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
  return value >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A 48×48 RGB picture: a teal disc on a light ground. */
export function demoPicture(size = 48) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, deflate, no filter method, not interlaced
  const rows = [];
  const centre = (size - 1) / 2;
  for (let y = 0; y < size; y += 1) {
    const row = [0];
    for (let x = 0; x < size; x += 1) {
      const inside = (x - centre) ** 2 + (y - centre) ** 2 <= (size * 0.4) ** 2;
      row.push(...(inside ? [20, 150, 140] : [236, 240, 243]));
    }
    rows.push(Buffer.from(row));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A short chime: 0.4 s of a fading 660 Hz tone, 8 kHz, 8-bit mono PCM. */
export function demoSound(rate = 8000, seconds = 0.4) {
  const count = Math.round(rate * seconds);
  const samples = Buffer.alloc(count);
  for (let index = 0; index < count; index += 1) {
    const fade = 1 - index / count;
    samples[index] = Math.round(128 + 100 * fade * Math.sin((2 * Math.PI * 660 * index) / rate));
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + count, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28); // bytes a second
  header.writeUInt16LE(1, 32); // bytes a frame
  header.writeUInt16LE(8, 34); // bits a sample
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(count, 40);
  return Buffer.concat([header, samples]);
}

const server = `import { createServer } from 'node:http';
import { route } from './routes.js';

const port = Number(process.env.PORT ?? 8080);

createServer((request, response) => {
  const { status, type, body } = route(request.method, new URL(request.url, 'http://localhost').pathname);
  response.writeHead(status, { 'content-type': type });
  response.end(body);
}).listen(port, () => console.log(\`listening on \${port}\`));
`;

const routes = `// Which answer each address gets.
const greeting = process.env.GREETING ?? 'Hello';

export function route(method, path) {
  if (method !== 'GET') return { status: 405, type: 'text/plain', body: 'Only GET is served.' };
  if (path === '/') return { status: 200, type: 'text/html', body: \`<h1>\${greeting}</h1><link rel="stylesheet" href="/styles.css">\` };
  if (path === '/health') return { status: 200, type: 'application/json', body: JSON.stringify({ ok: true }) };
  return { status: 404, type: 'text/plain', body: 'Not found.' };
}
`;

const routesTest = `import assert from 'node:assert/strict';
import { test } from 'node:test';
import { route } from '../app/routes.js';

test('the health address answers ok', () => {
  assert.deepEqual(JSON.parse(route('GET', '/health').body), { ok: true });
});

test('other methods are refused', () => {
  assert.equal(route('POST', '/').status, 405);
});
`;

const styles = `body {
  font-family: system-ui, sans-serif;
  margin: 2rem auto;
  max-width: 40rem;
  color: #1f2937;
}

h1 {
  color: #14968c;
}
`;

/** The demo folder's files by relative path; `tracked` ones go into its first commit. */
export function demoSamples() {
  return [
    { path: 'app/server.js', bytes: Buffer.from(server), tracked: true },
    { path: 'app/routes.js', bytes: Buffer.from(routes), tracked: true },
    { path: 'app/styles.css', bytes: Buffer.from(styles), tracked: true },
    { path: 'test/routes.test.js', bytes: Buffer.from(routesTest), tracked: true },
    { path: 'assets/logo.png', bytes: demoPicture(), tracked: true },
    { path: 'assets/chime.wav', bytes: demoSound(), tracked: true },
    { path: '.gitignore', bytes: Buffer.from('.env\nnode_modules/\n'), tracked: true },
    { path: '.env', bytes: Buffer.from('PORT=8080\nGREETING=Hello from the demo\n'), tracked: false },
  ];
}
