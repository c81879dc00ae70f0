import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { isAbsolute, join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { gzip, gzipSync } from 'node:zlib';
import { readArchive, writeArchive } from '../src/store/project_archive.js';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

const run = promisify(execFile);
// Big archives are packed off the event loop: a long synchronous pack would keep the client from
// noticing the idle connections the service closed meanwhile, and an upload could go out on one.
const gzipAsync = promisify(gzip);

let service;
let second;
let token;
let work;
before(async () => {
  [service, second] = await Promise.all([startDevservice(), startDevservice()]);
  work = await mkdtemp(join(tmpdir(), 'qb-backup-'));
});
after(async () => {
  await Promise.all([service.stop(), second.stop()]);
  await rm(work, { recursive: true, force: true });
});
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
});

async function download(target, path, authorization) {
  const response = await fetch(`${target.origin}${target.base}/api/v1${path}`, { headers: { authorization: `Bearer ${authorization}` } });
  return { status: response.status, headers: response.headers, bytes: Buffer.from(await response.arrayBuffer()) };
}

function upload(target, authorization, bytes, fields = {}, name = 'backup.tar.gz') {
  const form = new FormData();
  form.append('archive', new Blob([bytes]), name);
  for (const [key, value] of Object.entries(fields)) form.append(key, value);
  return fetch(`${target.origin}${target.base}/api/v1/projects/backup/restore`, { method: 'POST', headers: { authorization: `Bearer ${authorization}` }, body: form })
    .then(async (response) => ({ status: response.status, body: await response.json() }));
}

const projectCount = async (target, authorization) => (await target.api('GET', '/projects', { token: authorization })).body.total;
const workspaceEntries = async (target) => (await readdir(target.workspaceDir)).sort();

const validManifest = () => [
  { name: 'manifest.json', bytes: Buffer.from(JSON.stringify({ version: 1, preset: 'project', createdAt: '2026-01-01T00:00:00Z' })) },
  { name: 'project.json', bytes: Buffer.from(JSON.stringify({ name: 'Hostile' })) },
];

// A tar block by hand, for entry kinds and names the archive writer never makes.
function tarEntry(name, type, bytes = Buffer.alloc(0), linkName = '') {
  const header = Buffer.alloc(512);
  header.write(name, 0, 100, 'utf8');
  header.write('0000644\0', 100);
  header.write('0000000\0', 108);
  header.write('0000000\0', 116);
  header.write(`${bytes.length.toString(8).padStart(11, '0')}\0`, 124);
  header.write('00000000000\0', 136);
  header.write(type, 156);
  header.write(linkName, 157, 100);
  header.write('ustar\u000000', 257);
  header.fill(' ', 148, 156);
  let sum = 0;
  for (const byte of header) sum += byte;
  header.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
  const padding = Buffer.alloc((512 - (bytes.length % 512)) % 512);
  return Buffer.concat([header, bytes, padding]);
}
const tarGz = (...blocks) => gzipSync(Buffer.concat([...validManifest().map((entry) => tarEntry(entry.name, '0', entry.bytes)), ...blocks, Buffer.alloc(1024)]));

describe('project backups', () => {
  it('downloads a real tar.gz holding the manifest, the project and its records, named in both forms', async () => {
    const answer = await download(service, `/projects/${demo.project}/backup?format=tar.gz&preset=history&includeWorkspaceFiles=false`, token);
    assert.equal(answer.status, 200);
    assert.match(answer.headers.get('content-disposition'), /filename="demo_project\.tar\.gz"; filename\*=UTF-8''demo_project\.tar\.gz/);
    const path = join(work, 'demo.tar.gz');
    await writeFile(path, answer.bytes);
    const { stdout } = await run('tar', ['-tzf', path]);
    assert.deepEqual(stdout.trim().split('\n').sort(), ['manifest.json', 'notes.json', 'plan.json', 'project.json', 'proposals.json', 'runs.json', 'threads.json']);
    const entries = readArchive(answer.bytes);
    assert.equal(JSON.parse(entries.get('manifest.json')).preset, 'history');
    assert.equal(JSON.parse(entries.get('project.json')).name, 'Demo project');
  });

  it('copies the folder\'s regular files only when asked, and never a link', async () => {
    const { directory } = (await service.api('GET', `/projects/${demo.project}`, { token, team: demo.team })).body;
    const folder = isAbsolute(directory) ? directory : join(service.workspaceDir, directory);
    await writeFile(join(folder, 'kept.txt'), 'kept');
    await run('ln', ['-s', '/etc/passwd', join(folder, 'outside')]);
    const answer = await download(service, `/projects/${demo.project}/backup?format=zip&includeWorkspaceFiles=true`, token);
    const path = join(work, 'files.zip');
    await writeFile(path, answer.bytes);
    const names = [...readArchive(answer.bytes).keys()];
    assert.ok(names.includes('files/kept.txt'));
    assert.ok(!names.some((name) => name.endsWith('outside')));
    const { stdout } = await run('python3', ['-c', 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip() or "ok")', path]);
    assert.equal(stdout.trim(), 'ok');
  });

  for (const [label, query] of [['an unknown format', 'format=rar'], ['an unknown preset', 'preset=all'], ['a switch that is not true or false', 'includeWorkspaceFiles=yes']]) {
    it(`refuses ${label} with a sentence`, async () => {
      const answer = await service.api('GET', `/projects/${demo.project}/backup?${query}`, { token });
      assert.equal(answer.status, 400);
      assert.match(answer.body.error, /must be/);
    });
  }

  it('restores a backup on a second instance as a new project that keeps its counts, and keeps the report', async () => {
    const made = await upload(service, token, (await download(service, `/projects/${demo.project}/backup?preset=everything`, token)).bytes);
    assert.equal(made.status, 201);
    const otherToken = await signIn(second);
    const answer = await upload(second, otherToken, (await download(service, `/projects/${made.body.id}/backup?preset=everything`, token)).bytes, { teamId: demo.team });
    assert.equal(answer.status, 201);
    assert.deepEqual(answer.body.restoreReport.counts, made.body.restoreReport.counts);
    assert.equal(answer.body.restoreReport.preset, 'everything');
    const restored = await second.api('GET', `/projects/${answer.body.id}`, { token: otherToken, team: demo.team });
    assert.equal(restored.body.teamId, demo.team);
    const report = await second.api('GET', `/projects/${answer.body.id}/backup/restore-report`, { token: otherToken, team: demo.team });
    assert.deepEqual(report.body, answer.body.restoreReport);
    assert.equal((await second.api('GET', `/projects/${demo.project}/backup/restore-report`, { token: otherToken, team: demo.team })).status, 404);
  });

  it('points a restore without files at the repository address', async () => {
    await service.api('PATCH', `/projects/${demo.project}`, { token, team: demo.team, body: { gitUrl: 'file:///srv/demo.git' } });
    const answer = await upload(service, token, (await download(service, `/projects/${demo.project}/backup`, token)).bytes);
    assert.deepEqual(answer.body.restoreReport.attention.find((entry) => entry.code === 'repository_not_fetched'), { code: 'repository_not_fetched', value: 'file:///srv/demo.git' });
    assert.ok(answer.body.restoreReport.leftOut.some((entry) => entry.code === 'project_files'));
  });

  it('says how many of the project\'s own settings were reset', async () => {
    const stored = await service.api('POST', `/projects/${demo.project}/config`, { token, team: demo.team, body: [{ key: 'main_model', value: 'm' }, { key: 'approval_policy', value: 'ask' }] });
    assert.ok(stored.status < 300, JSON.stringify(stored.body));
    const answer = await upload(service, token, (await download(service, `/projects/${demo.project}/backup`, token)).bytes);
    assert.deepEqual(answer.body.restoreReport.attention.find((entry) => entry.code === 'permissions_reset'), { code: 'permissions_reset', count: 2 });
    const plain = await upload(service, token, (await download(service, '/projects/project-demo-personal/backup', token)).bytes);
    assert.ok(!plain.body.restoreReport.attention.some((entry) => entry.code === 'permissions_reset'));
  });

  it('refuses a team where the user is only a viewer', async () => {
    await service.fixture('seed', { teams: [{ id: 'team-view', name: 'Readers', members: [{ userId: demo.user, role: 'viewer' }] }] });
    const answer = await upload(service, token, writeArchive('tar.gz', validManifest()), { teamId: 'team-view' });
    assert.equal(answer.status, 403);
  });
});

describe('hostile archives are refused whole and leave nothing behind', () => {
  const disagreeingZip = () => {
    const archive = writeArchive('zip', [...validManifest(), { name: 'files/good.txt', bytes: Buffer.from('x') }]);
    const first = archive.indexOf(Buffer.from('files/good.txt'));
    Buffer.from('files/evil.txt').copy(archive, first);
    return archive;
  };
  const bomb = () => {
    const zeros = Buffer.alloc(64 * 1024 * 1024);
    const chunks = [];
    for (let index = 0; index < 16; index += 1) chunks.push(zeros);
    return gzipAsync(Buffer.concat([...validManifest().map((entry) => tarEntry(entry.name, '0', entry.bytes)), tarEntry('files/zero', '0', Buffer.alloc(0)), ...chunks]), { level: 9 });
  };
  const many = () => {
    const block = tarEntry('files/a', '0');
    const blocks = [];
    for (let index = 0; index <= 100_000; index += 1) blocks.push(tarEntry(`f${index}`, '0'));
    return gzipAsync(Buffer.concat([...blocks, block]));
  };
  const cases = [
    ['a parent step', () => tarGz(tarEntry('../x', '0', Buffer.from('x')))],
    ['an absolute name', () => tarGz(tarEntry('/abs', '0', Buffer.from('x')))],
    ['a parent step inside a name', () => tarGz(tarEntry('a/../../x', '0', Buffer.from('x')))],
    ['a drive letter', () => tarGz(tarEntry('C:\\x', '0', Buffer.from('x')))],
    ['a backslash', () => tarGz(tarEntry('files\\x', '0', Buffer.from('x')))],
    ['a symbolic link', () => tarGz(tarEntry('files/link', '2', Buffer.alloc(0), '/etc'))],
    ['a file through a linked folder', () => tarGz(tarEntry('files/dir', '2', Buffer.alloc(0), '/tmp'), tarEntry('files/dir/x', '0', Buffer.from('x')))],
    ['a hard link', () => tarGz(tarEntry('files/hard', '1', Buffer.alloc(0), '/etc/passwd'))],
    ['a name twice', () => tarGz(tarEntry('files/a', '0', Buffer.from('1')), tarEntry('files/a', '0', Buffer.from('2')))],
    ['a file that is also a folder', () => tarGz(tarEntry('files/a', '0', Buffer.from('1')), tarEntry('files/a/b', '0', Buffer.from('2')))],
    ['a 1 GiB gzip bomb', bomb],
    ['100,001 entries', many],
    ['a cut archive', () => tarGz(tarEntry('files/a', '0', Buffer.alloc(4096, 1))).subarray(0, 200)],
    ['a zip whose names disagree', disagreeingZip],
    ['a zip with a parent step', () => writeArchive('zip', [...validManifest(), { name: '../x', bytes: Buffer.from('x') }])],
  ];
  for (const [label, make] of cases) {
    it(`refuses ${label}`, async () => {
      // Made first: a slow archive made between two requests outlives the idle connection the
      // upload would reuse.
      const archive = await make();
      const before = [await projectCount(service, token), await workspaceEntries(service)];
      const answer = await upload(service, token, archive);
      assert.equal(answer.status, 400, JSON.stringify(answer.body));
      assert.ok(answer.body.error.length > 10);
      assert.deepEqual([await projectCount(service, token), await workspaceEntries(service)], before);
    });
  }

  it('refuses a file that is no archive', async () => {
    const answer = await upload(service, token, Buffer.from('plain text'));
    assert.equal(answer.status, 400);
    assert.match(answer.body.error, /not a backup/);
  });
});
