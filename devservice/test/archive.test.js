import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import packageInfo from '../package.json' with { type: 'json' };
import { freePort } from './support/free_port.js';
import { request } from './support/http.js';
import { repositoryRoot, stopProcess } from './support/service_process.js';
import { eventually, openSocket } from './support/sockets.js';

const run = promisify(execFile);
const version = packageInfo.version;
const archiveName = `quorbital-runtime-${version}.tar.gz`;

let work;
before(async () => {
  work = await mkdtemp(join(tmpdir(), 'qb-runtime-'));
  await run(join(repositoryRoot, 'scripts', 'package-devservice'), [join(work, 'out')], { maxBuffer: 16 * 1024 * 1024 });
});
after(() => rm(work, { recursive: true, force: true }));

// Unpacks the archive and sets the modes the installer sets: 0755 for `quorbital`, 0644 for files.
async function installLikeTheClient() {
  const dir = join(work, 'installed');
  await mkdir(dir, { recursive: true });
  await run('tar', ['-xzf', join(work, 'out', archiveName), '-C', dir]);
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  for (const entry of entries) {
    const path = join(entry.parentPath, entry.name);
    if (entry.isDirectory()) await chmod(path, 0o755);
    else await chmod(path, path === join(dir, 'quorbital') ? 0o755 : 0o644);
  }
  return dir;
}

async function signInThroughTheApprovalPage(origin) {
  const started = await request(origin, 'POST', '/api/v1/auth/oauth/start', { body: {} });
  const approval = await fetch(started.body.authorization_url, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: 'decision=approve',
  });
  assert.equal(approval.status, 200);
  const polled = await request(origin, 'GET', `/api/v1/auth/oauth/flow/${started.body.flow_id}`);
  assert.equal(polled.body.status, 'completed');
  const enrolled = await request(origin, 'POST', '/api/v1/auth/enroll', { body: { flow_id: started.body.flow_id } });
  return { flowId: started.body.flow_id, approvalUrl: started.body.authorization_url, token: enrolled.body.service_token };
}

describe('service runtime archive', () => {
  it('describes the archive it wrote', async () => {
    const artifact = JSON.parse(await readFile(join(work, 'out', 'runtime-artifact.json'), 'utf8'));
    const archive = await readFile(join(work, 'out', archiveName));
    assert.deepEqual(artifact, {
      version,
      size: archive.length,
      sha256: createHash('sha256').update(archive).digest('hex'),
      archiveFormat: 'tar.gz',
    });
    const { stdout } = await run('tar', ['-tzf', join(work, 'out', archiveName)]);
    assert.deepEqual(stdout.trim().split('\n').sort(), ['LICENSE', 'NODE-LICENSE', 'quorbital']);
  });

  it('runs as the launch agent runs it, answers health with its version and logs no secret', async () => {
    const dir = await installLikeTheClient();
    const executable = await readFile(join(dir, 'quorbital'));
    assert.equal(executable.indexOf('/__fixture/reset'), -1, 'the executable holds no test controls');

    const port = await freePort();
    const home = join(work, 'home');
    const appData = join(home, 'app-data');
    await mkdir(appData, { recursive: true });
    const child = spawn(
      '/usr/bin/env',
      [
        '-i',
        `HOME=${home}`,
        `QUORBITAL_APP_DATA_DIR=${appData}`,
        'QUORBITAL_INSTALLATION_KIND=desktop',
        'QUORBITAL_SERVICE_BUILD_SIGNATURE=1-2-3',
        `WORKSPACE_DIR=${join(home, 'workspace')}`,
        'HOST=127.0.0.1',
        `PORT=${port}`,
        'NODE_ENV=production',
        join(dir, 'quorbital'),
      ],
      { cwd: appData, stdio: ['ignore', 'pipe', 'pipe'] },
    );
    const output = [];
    child.stdout.on('data', (chunk) => output.push(chunk.toString()));
    child.stderr.on('data', (chunk) => output.push(chunk.toString()));
    const origin = `http://127.0.0.1:${port}`;
    let secrets;
    try {
      const health = await eventually(async () => {
        if (child.exitCode !== null) throw new Error(`quorbital exited: ${output.join('')}`);
        const answer = await request(origin, 'GET', '/api/v1/health').catch(() => undefined);
        return answer?.status === 200 && answer;
      }, 'the health check');
      assert.deepEqual([health.body.status, health.body.version, health.body.installationKind], ['ok', version, 'desktop']);
      assert.equal((await request(origin, 'POST', '/__fixture/reset', { body: {} })).status, 404);

      secrets = await signInThroughTheApprovalPage(origin);
      const session = await request(origin, 'GET', '/api/v1/auth/session', { token: secrets.token });
      assert.equal(session.status, 200);
      const ticket = await request(origin, 'POST', '/api/v1/auth/websocket-ticket', { body: {}, token: secrets.token });
      secrets.ticket = ticket.body.ticket;
      const socket = openSocket({ origin, base: '' }, { ticket: secrets.ticket, eventTypes: ['agent-status'] }, { transports: ['websocket'] });
      try {
        assert.deepEqual(await socket.outcome, { connected: true });
      } finally {
        socket.close();
      }
    } finally {
      await stopProcess(child);
    }

    const logs = join(appData, 'logs');
    assert.equal((await stat(logs)).mode & 0o777, 0o700);
    const files = await readdir(logs);
    assert.equal(files.length, 1);
    assert.match(files[0], /^service-\d{4}-\d{2}-\d{2}\.log$/);
    assert.equal((await stat(join(logs, files[0]))).mode & 0o777, 0o600);
    const text = await readFile(join(logs, files[0]), 'utf8');
    assert.match(text, /listening on http:\/\/127\.0\.0\.1/);
    assert.match(text, /POST \/api\/v1\/auth\/enroll 200/);
    const approvalId = new URL(secrets.approvalUrl).pathname.split('/').at(-1);
    for (const secret of [secrets.token, secrets.ticket, secrets.flowId, approvalId]) {
      assert.ok(!text.includes(secret), `the log holds a secret starting ${secret.slice(0, 4)}`);
    }
  });
});
