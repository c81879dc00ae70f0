// A loopback HTTPS release feed for the runtime installer's tests and the offline demo.
//
//   node feed_server.js --root DIR [--runtime DIR] [--port N] [--port-file FILE]
//
// On start it makes a throw-away certificate authority and a server certificate for 127.0.0.1
// with openssl in DIR/tls (ca.pem is what the client trusts), then serves:
//   /updates/latest-runtime.json  DIR/updates/latest-runtime.json as it is (none: 404); with
//                                 DIR/updates/latest-runtime.json.location, a 302 to its text;
//                                 with DIR/updates/latest-runtime.json.endless, the manifest
//                                 followed by a body that never ends.
//                                 With --runtime and no such file, a manifest made from the
//                                 runtime directory's runtime-artifact.json.
//   /files/NAME                   DIR/files/NAME, or the archive of --runtime
//   /control/truncated/NAME       the file, announced 1000 bytes longer than it is
//   /control/unannounced/NAME     the file with no length announced (chunked)
//   /control/endless              a body that never ends
//   /control/stall                a request that is never answered
//   /control/trickle              a body of 8 KiB of spaces a second that never ends
//   /control/redirect?to=URL      302 to URL
//   /control/status/CODE          that status with an empty body
//   /control/empty                200 with an empty body
//   /control/wrong-size, /control/wrong-digest
//                                 the --runtime manifest with a size one byte short, or one
//                                 digest digit changed
// Every request's method and path is appended to DIR/requests.log as it arrives.
// The port goes to --port-file (written whole, by rename) and to standard output once listening.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

function parseArguments(argv) {
  const options = { root: '', runtime: '', port: 0, portFile: '' };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value for ${name}`);
    if (name === '--root') options.root = path.resolve(value);
    else if (name === '--runtime') options.runtime = path.resolve(value);
    else if (name === '--port') options.port = Number(value);
    else if (name === '--port-file') options.portFile = path.resolve(value);
    else throw new Error(`unknown option ${name}`);
  }
  if (!options.root) throw new Error('usage: feed_server.js --root DIR [--runtime DIR] [--port N] [--port-file FILE]');
  return options;
}

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// A fresh authority and a server certificate signed by it, valid for two days.
function makeCertificates(directory) {
  fs.mkdirSync(directory, { recursive: true });
  const curve = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...curve, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
    '-subj', '/CN=Quorbital loopback feed CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], directory);
  openssl(['req', ...curve, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], directory);
  fs.writeFileSync(path.join(directory, 'server.ext'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext'], directory);
  return {
    key: fs.readFileSync(path.join(directory, 'server.key')),
    cert: fs.readFileSync(path.join(directory, 'server.pem')),
  };
}

function readRuntime(directory) {
  if (!directory) return null;
  const artifact = JSON.parse(fs.readFileSync(path.join(directory, 'runtime-artifact.json'), 'utf8'));
  return { ...artifact, file: path.join(directory, `quorbital-runtime-${artifact.version}.tar.gz`) };
}

function runtimeManifest(runtime, origin, change = {}) {
  const artifact = {
    url: `${origin}/files/${path.basename(runtime.file)}`,
    sha256: runtime.sha256,
    size: runtime.size,
    archiveFormat: runtime.archiveFormat,
    ...change,
  };
  return {
    schemaVersion: 1,
    version: runtime.version,
    minimumClientVersion: '0.0.0',
    artifacts: { 'x86_64-unknown-linux-gnu': artifact, 'aarch64-apple-darwin': artifact },
  };
}

function flipFirstDigit(digest) {
  return (digest[0] === '0' ? '1' : '0') + digest.slice(1);
}

function safeName(name) {
  return name && !name.includes('/') && !name.includes('\\') && name !== '.' && name !== '..';
}

function sendFile(response, file, announcedExtra = 0) {
  fs.stat(file, (error, stats) => {
    if (error || !stats.isFile()) {
      response.writeHead(404, { 'Content-Length': 0 }).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': stats.size + announcedExtra });
    const stream = fs.createReadStream(file);
    stream.pipe(response, { end: announcedExtra === 0 });
    if (announcedExtra > 0) stream.on('end', () => response.socket?.destroy());
  });
}

function sendUnannounced(response, file) {
  fs.readFile(file, (error, bytes) => {
    if (error) {
      response.writeHead(404, { 'Content-Length': 0 }).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    response.write(bytes);
    response.end();
  });
}

function sendJson(response, value) {
  const body = Buffer.from(`${JSON.stringify(value, null, 2)}\n`);
  response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length }).end(body);
}

function sendEndless(response, start = Buffer.alloc(0)) {
  response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
  response.write(start);
  const chunk = Buffer.alloc(64 * 1024, 0x71);
  const write = () => {
    while (!response.destroyed && response.write(chunk)) { /* keep writing until the socket pushes back */ }
    if (!response.destroyed) response.once('drain', write);
  };
  write();
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  const runtime = readRuntime(options.runtime);
  const credentials = makeCertificates(path.join(options.root, 'tls'));
  const stalled = new Set();
  let origin = '';

  const server = https.createServer(credentials, (request, response) => {
    const url = new URL(request.url, origin);
    const route = url.pathname;
    fs.appendFileSync(path.join(options.root, 'requests.log'), `${request.method} ${url.pathname}${url.search}\n`);
    const manifestFile = path.join(options.root, 'updates', 'latest-runtime.json');
    if (route === '/updates/latest-runtime.json') {
      if (fs.existsSync(`${manifestFile}.location`)) {
        const location = fs.readFileSync(`${manifestFile}.location`, 'utf8').trim();
        response.writeHead(302, { Location: location, 'Content-Length': 0 }).end();
      } else if (fs.existsSync(`${manifestFile}.endless`)) {
        sendEndless(response, fs.readFileSync(manifestFile));
      } else if (fs.existsSync(manifestFile) || !runtime) {
        sendFile(response, manifestFile);
      } else {
        sendJson(response, runtimeManifest(runtime, origin));
      }
    } else if (route.startsWith('/files/') && safeName(route.slice(7))) {
      const name = route.slice(7);
      const file = runtime && name === path.basename(runtime.file) ? runtime.file : path.join(options.root, 'files', name);
      sendFile(response, file);
    } else if (route.startsWith('/control/truncated/') && safeName(route.slice(19))) {
      sendFile(response, path.join(options.root, 'files', route.slice(19)), 1000);
    } else if (route.startsWith('/control/unannounced/') && safeName(route.slice(21))) {
      sendUnannounced(response, path.join(options.root, 'files', route.slice(21)));
    } else if (route === '/control/endless') {
      sendEndless(response);
    } else if (route === '/control/trickle') {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      const timer = setInterval(() => response.write(Buffer.alloc(8192, 0x20)), 1000);
      response.on('close', () => clearInterval(timer));
    } else if (route === '/control/stall') {
      stalled.add(response);
      response.on('close', () => stalled.delete(response));
    } else if (route === '/control/redirect' && url.searchParams.has('to')) {
      response.writeHead(302, { Location: url.searchParams.get('to'), 'Content-Length': 0 }).end();
    } else if (/^\/control\/status\/[1-5][0-9][0-9]$/.test(route)) {
      response.writeHead(Number(route.slice(16)), { 'Content-Length': 0 }).end();
    } else if (route === '/control/empty') {
      response.writeHead(200, { 'Content-Length': 0 }).end();
    } else if (route === '/control/wrong-size' && runtime) {
      sendJson(response, runtimeManifest(runtime, origin, { size: runtime.size - 1 }));
    } else if (route === '/control/wrong-digest' && runtime) {
      sendJson(response, runtimeManifest(runtime, origin, { sha256: flipFirstDigit(runtime.sha256) }));
    } else {
      response.writeHead(404, { 'Content-Length': 0 }).end();
    }
  });

  server.listen(options.port, '127.0.0.1', () => {
    const { port } = server.address();
    origin = `https://127.0.0.1:${port}`;
    if (options.portFile) {
      fs.writeFileSync(`${options.portFile}.tmp`, String(port));
      fs.renameSync(`${options.portFile}.tmp`, options.portFile);
    }
    process.stdout.write(`${JSON.stringify({ origin, ca: path.join(options.root, 'tls', 'ca.pem') })}\n`);
  });
  const stop = () => process.exit(0);
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main();
