import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { request } from './http.js';

export const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const startLimitMs = 20_000;

async function waitForPortFile(file, child, output) {
  const deadline = Date.now() + startLimitMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the service exited with ${child.exitCode}:\n${output.join('')}`);
    const text = await readFile(file, 'utf8').catch(() => '');
    if (text.endsWith('\n')) return Number(text.trim());
    await sleep(25);
  }
  throw new Error(`the service did not start within ${startLimitMs} ms:\n${output.join('')}`);
}

// Stops one process by its own id and waits for it to exit.
export async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  process.kill(child.pid, 'SIGTERM');
  const killed = await Promise.race([exited.then(() => true), sleep(5000, false, { ref: false })]);
  if (!killed) {
    process.kill(child.pid, 'SIGKILL');
    await exited;
  }
}

// Starts scripts/devservice on a free loopback port and answers a handle for the test.
export async function startDevservice({ fixtures = true, args = [], env = {} } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'qb-devservice-'));
  const portFile = join(dir, 'port');
  // Each service works in a workspace folder of its own, removed with it.
  const workspaceDir = join(dir, 'workspace');
  const child = spawn(
    join(repositoryRoot, 'scripts', 'devservice'),
    ['--port', '0', '--port-file', portFile, ...(fixtures ? ['--fixtures'] : []), ...args],
    { env: { ...process.env, WORKSPACE_DIR: workspaceDir, ...env }, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const output = [];
  child.stdout.on('data', (chunk) => output.push(chunk.toString()));
  child.stderr.on('data', (chunk) => output.push(chunk.toString()));
  let port;
  try {
    port = await waitForPortFile(portFile, child, output);
  } catch (error) {
    await stopProcess(child);
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
  const origin = `http://127.0.0.1:${port}`;
  const base = args.includes('--base') ? args[args.indexOf('--base') + 1] : '';
  return {
    port,
    origin,
    base,
    workspaceDir: env.WORKSPACE_DIR ?? workspaceDir,
    pid: child.pid,
    output,
    api: (method, path, options) => request(origin, method, `${base}/api/v1${path}`, options),
    fixture: async (name, body, method = 'POST') => {
      const response = await request(origin, method, `${base}/__fixture/${name}`, { body });
      if (response.status >= 300) throw new Error(`fixture ${name} answered ${response.status}: ${JSON.stringify(response.body)}`);
      return response.body;
    },
    async stop() {
      await stopProcess(child);
      await rm(dir, { recursive: true, force: true });
    },
  };
}
