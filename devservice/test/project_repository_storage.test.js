import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { signIn } from './support/sign_in.js';

let service;
let token;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
});

const call = (method, path, body) => service.api(method, path, { body, token });
const folderKeyOf = async (id) => (await call('GET', `/projects/${id}/config`)).body.find((entry) => entry.key === 'project_directory')?.value;

async function newProject(name) {
  const created = await call('POST', '/projects', { name });
  assert.equal(created.status, 201);
  return created.body;
}

describe('changing a project folder', () => {
  it('moves the current folder to a new folder that does not exist yet, and the folder key follows', async () => {
    const project = await newProject('Orbit');
    writeFileSync(join(service.workspaceDir, project.directory, 'notes.md'), 'kept');
    assert.equal(await folderKeyOf(project.id), project.directory);
    const changed = await call('PATCH', `/projects/${project.id}`, { directory: ' apps/orbit ' });
    assert.equal(changed.status, 200, JSON.stringify(changed.body));
    assert.equal(changed.body.directory, 'apps/orbit');
    assert.equal(readFileSync(join(service.workspaceDir, 'apps/orbit/notes.md'), 'utf8'), 'kept');
    assert.equal(existsSync(join(service.workspaceDir, project.directory)), false);
    assert.equal(await folderKeyOf(project.id), 'apps/orbit');
  });

  it('points at a folder that exists and leaves the old one in place', async () => {
    const project = await newProject('Orbit');
    mkdirSync(join(service.workspaceDir, 'existing'), { recursive: true });
    assert.equal((await call('PATCH', `/projects/${project.id}`, { directory: 'existing' })).body.directory, 'existing');
    assert.ok(existsSync(join(service.workspaceDir, project.directory)));
    assert.equal(await folderKeyOf(project.id), 'existing');
  });

  for (const [name, directory, sentence] of [
    ['a blank folder', () => '  ', 'directory must be a folder of the workspace.'],
    ['a folder inside the current one', (current) => `${current}/inner`, 'The new folder cannot be inside the current one.'],
    ['a folder outside the workspace', () => '../elsewhere', 'The folder must stay inside the workspace folder.'],
  ]) {
    it(`refuses ${name} and keeps the folder`, async () => {
      const project = await newProject('Orbit');
      const answer = await call('PATCH', `/projects/${project.id}`, { directory: directory(project.directory) });
      assert.equal(answer.status, 400);
      assert.equal(answer.body.message ?? answer.body.error, sentence, JSON.stringify(answer.body));
      assert.equal(await folderKeyOf(project.id), project.directory);
    });
  }

  it('refuses to write the folder key directly, so it never disagrees with the folder', async () => {
    const project = await newProject('Orbit');
    assert.equal((await call('PUT', `/projects/${project.id}/config/project_directory`, { value: 'elsewhere' })).status, 400);
    assert.equal((await call('POST', `/projects/${project.id}/config`, [{ key: 'project_directory', value: 'x' }])).status, 400);
    assert.equal(await folderKeyOf(project.id), project.directory);
  });
});

describe('the stacks of a project folder', () => {
  it('names each stack with its folder, its checks and the read-only commands of all of them', async () => {
    const project = await newProject('Stacks');
    const folder = join(service.workspaceDir, project.directory);
    writeFileSync(join(folder, 'go.mod'), 'module example.test/orbit\n');
    mkdirSync(join(folder, 'web'));
    writeFileSync(join(folder, 'web/package.json'), JSON.stringify({ scripts: { test: 'vitest', lint: 'eslint .' }, dependencies: { vue: '3' } }));
    assert.deepEqual((await call('GET', `/projects/${project.id}/stack`)).body, {
      stacks: [
        { id: 'Go', label: 'Go', root: '', frameworks: [], checks: [{ command: 'go test ./...' }] },
        { id: 'Node.js:web', label: 'Node.js', root: 'web', frameworks: [{ label: 'Vue' }], checks: [{ command: 'npm test' }, { command: 'npm run lint' }] },
      ],
      readOnlyCommands: ['go list ./...', 'npm ls'],
    });
  });
});

describe('a project repository web address', () => {
  for (const [gitUrl, githubUrl, repository] of [
    ['https://git.example.test/team/orbit.git', 'https://git.example.test/team/orbit', 'orbit'],
    ['file:///srv/repos/orbit.git', null, 'orbit'],
    ['', null, null],
  ]) {
    it(`reports ${gitUrl || 'no address'} as ${githubUrl ?? 'no web address'}`, async () => {
      const created = (await call('POST', '/projects', { name: 'Orbit', gitUrl })).body;
      await call('POST', `/projects/${created.id}/git/init`);
      const status = (await call('GET', `/projects/${created.id}/git`)).body;
      assert.deepEqual([status.githubUrl, status.repository], [githubUrl, repository]);
    });
  }
});

describe('project storage', () => {
  it('counts nothing for a new project', async () => {
    const project = await newProject('Empty');
    const storage = (await call('GET', `/projects/${project.id}/storage`)).body;
    assert.deepEqual(storage.database.threads, { bytes: 0, count: 0 });
    assert.deepEqual(storage.database.taskRuns, { bytes: 0, count: 0 });
    assert.deepEqual(storage.files.archives, { bytes: 0, files: 0, oldest: null });
    assert.deepEqual(storage.largest, []);
  });

  it('counts threads and runs, lists finished work by size and moves archived runs into the archives', async () => {
    const project = await newProject('Busy');
    assert.equal((await call('POST', '/chat/sessions', { projectId: project.id, metadata: { bookmarked: true } })).status, 201);
    await service.fixture('runs', {
      roadmaps: [{ id: 'rm-ended', projectId: project.id, status: 'completed', state: 'done', completedAt: '2026-01-01T00:00:00.000Z' }],
      taskRuns: [
        { id: 'tr-old', projectId: project.id, taskId: 'task-a', roadmapRunId: 'rm-ended', status: 'completed', taskTitle: 'First try', createdAt: '2026-01-01T00:00:00.000Z' },
        { id: 'tr-new', projectId: project.id, taskId: 'task-a', roadmapRunId: 'rm-ended', status: 'completed', taskTitle: 'Second try', createdAt: '2026-01-02T00:00:00.000Z' },
        { id: 'tr-live', projectId: project.id, taskId: 'task-b', status: 'running', createdAt: '2026-01-03T00:00:00.000Z' },
      ],
    });
    const before = (await call('GET', `/projects/${project.id}/storage`)).body;
    assert.equal(before.database.threads.count, 1);
    assert.equal(before.database.taskRuns.count, 3);
    assert.ok(before.database.taskRuns.bytes > 0);
    assert.equal(before.database.bytes, before.database.threads.bytes + before.database.taskRuns.bytes);
    assert.deepEqual(before.largest.filter((entry) => entry.kind === 'run').map((entry) => entry.id).sort(), ['tr-new', 'tr-old']);
    assert.equal(before.largest.find((entry) => entry.kind === 'thread').bookmarked, true);

    const archived = (await call('POST', `/projects/${project.id}/roadmap-executions/archives`, { olderThanDays: 0 })).body;
    assert.deepEqual([archived.roadmaps, archived.taskRuns], [1, 1]);
    const afterwards = (await call('GET', `/projects/${project.id}/storage`)).body;
    assert.equal(afterwards.database.taskRuns.count, 2);
    assert.equal(afterwards.files.archives.files, 1);
    assert.ok(afterwards.files.archives.bytes > 0);
    assert.ok(!Number.isNaN(Date.parse(afterwards.files.archives.oldest)));
  });

  it('answers 404 for a project of another scope', async () => {
    assert.equal((await call('GET', '/projects/project-demo/storage')).status, 404);
  });
});
