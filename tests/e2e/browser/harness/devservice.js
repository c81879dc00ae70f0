import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

export const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', '..');
const startLimitMs = 20_000;

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  process.kill(child.pid, 'SIGTERM');
  if (!(await Promise.race([exited.then(() => true), sleep(5000, false, { ref: false })]))) {
    process.kill(child.pid, 'SIGKILL');
    await exited;
  }
}

// Starts the reference service with its test controls on a free loopback port.
export async function startReferenceService({ args = [] } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'qb-e2e-service-'));
  const portFile = join(dir, 'port');
  // Each service works in a workspace folder of its own, removed with it.
  const workspaceDir = join(dir, 'workspace');
  const child = spawn(join(repositoryRoot, 'scripts', 'devservice'), ['--port', '0', '--port-file', portFile, '--fixtures', ...args], {
    env: { ...process.env, WORKSPACE_DIR: workspaceDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = [];
  child.stdout.on('data', (chunk) => output.push(chunk.toString()));
  child.stderr.on('data', (chunk) => output.push(chunk.toString()));

  const deadline = Date.now() + startLimitMs;
  let port;
  while (port === undefined) {
    const text = await readFile(portFile, 'utf8').catch(() => '');
    if (text.endsWith('\n')) port = Number(text.trim());
    else if (child.exitCode !== null || Date.now() > deadline) {
      await stopChild(child);
      await rm(dir, { recursive: true, force: true });
      throw new Error(`the reference service did not start:\n${output.join('')}`);
    } else await sleep(25);
  }

  const origin = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    const response = await fetch(`${origin}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    return { status: response.status, body: text ? JSON.parse(text) : undefined };
  }

  return {
    origin,
    endpoint: `${origin}/api/v1`,
    workspaceDir,
    output,
    api: (method, path, body) => call(method, `/api/v1${path}`, body),
    fixture: async (name, body = {}) => {
      const answer = await call('POST', `/__fixture/${name}`, body);
      if (answer.status >= 300) throw new Error(`fixture ${name} answered ${answer.status}`);
      return answer.body;
    },
    reset: () => call('POST', '/__fixture/reset', {}),
    async stop() {
      await stopChild(child);
      await rm(dir, { recursive: true, force: true });
    },
  };
}
