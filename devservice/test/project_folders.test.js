import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { connectedSocket } from './support/sockets.js';

let service;
let token;
let outside;
before(async () => {
  service = await startDevservice();
  outside = mkdtempSync(join(tmpdir(), 'qb-outside-'));
});
after(async () => {
  await service.stop();
  rmSync(outside, { recursive: true, force: true });
});
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
});

const personal = (method, path, body) => service.api(method, path, { body, token });
const inTeam = (method, path, body) => service.api(method, path, { body, token, team: demo.team });
const git = (args, cwd) => execFileSync('git', args, { cwd, encoding: 'utf8' });

// A repository outside the workspace with one commit on `branch`, to clone by a file:// address.
function sourceRepository(branch = 'master') {
  const folder = mkdtempSync(join(outside, 'source-'));
  writeFileSync(join(folder, 'README.md'), '# Orbit\n\nPlans satellite passes. It reads orbit files.\n');
  writeFileSync(join(folder, 'package.json'), JSON.stringify({ name: 'orbit', dependencies: { vue: '3' } }));
  git(['init', '-q', '-b', branch], folder);
  git(['add', '.'], folder);
  git(['-c', 'user.name=T', '-c', 'user.email=t@example.test', 'commit', '-q', '-m', 'first'], folder);
  return folder;
}

describe('creating and changing projects', () => {
  it('creates a project with a folder of its own, tells its audience and lists it', async () => {
    const socket = await connectedSocket(service, token, { eventTypes: ['project:created'] });
    const created = await personal('POST', '/projects', { name: '  Orbit planner ', purpose: 'Plan passes', technologies: ['Go'] });
    assert.equal(created.status, 201);
    assert.equal(created.body.name, 'Orbit planner');
    assert.equal(created.body.teamId, null);
    assert.equal(created.body.directory, 'orbit-planner');
    assert.ok(existsSync(join(service.workspaceDir, 'orbit-planner')));
    const event = await socket.waitForEvent((entry) => entry.type === 'project:created');
    assert.equal(event.data.project.id, created.body.id);
    socket.close();
    assert.equal((await personal('GET', `/projects/${created.body.id}`)).body.purpose, 'Plan passes');
    const again = await personal('POST', '/projects', { name: 'Orbit planner' });
    assert.equal(again.body.directory, 'orbit-planner-2');
  });

  for (const [name, body, sentence] of [
    ['no name', { purpose: 'x' }, 'Name is required.'],
    ['a blank name', { name: '   ' }, 'Name is required.'],
    ['a name of 201 characters', { name: 'n'.repeat(201) }, 'Name must be at most 200 characters.'],
    ['a purpose of 501 characters', { name: 'A', purpose: 'p'.repeat(501) }, 'Purpose must be at most 500 characters.'],
    ['a description of 1001 characters', { name: 'A', description: 'd'.repeat(1001) }, 'Description must be at most 1000 characters.'],
    ['a repeated tag', { name: 'A', domains: ['web', 'web'] }, 'domains must not repeat an entry.'],
    ['a folder outside the workspace', { name: 'A', directory: '../escape' }, 'The folder must stay inside the workspace folder.'],
  ]) {
    it(`refuses ${name} with a sentence`, async () => {
      const answer = await personal('POST', '/projects', body);
      assert.equal(answer.status, 400);
      assert.equal(answer.body.error, sentence);
    });
  }

  it('takes a 200-character name, counting characters rather than code units', async () => {
    assert.equal((await personal('POST', '/projects', { name: '🛰'.repeat(200) })).status, 201);
  });

  it('puts a project in a team only for members who are more than viewers', async () => {
    await service.fixture('seed', {
      users: [{ id: 'user-viewer', name: 'Viewer', email: 'viewer@quorbital.test' }],
      teams: [{ id: 'team-look', name: 'Lookers', members: [{ userId: 'user-viewer', role: 'viewer' }, { userId: demo.user, role: 'viewer' }] }],
    });
    assert.equal((await inTeam('POST', '/projects', { name: 'Team work' })).body.teamId, demo.team);
    assert.equal((await personal('POST', '/projects', { name: 'T', teamId: 'team-look' })).status, 403);
    assert.equal((await personal('POST', '/projects', { name: 'T', teamId: 'team-unknown' })).status, 403);
    assert.equal((await inTeam('POST', '/projects', { name: 'Mine', teamId: null })).body.teamId, null);
  });

  it('moves the thread it was made from into the new project', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-idea', title: 'An idea', ownerId: demo.user }] });
    const created = await personal('POST', '/projects', { name: 'From a thread', sessionId: 'thread-idea' });
    assert.equal(created.status, 201);
    assert.equal((await personal('GET', '/chat/sessions/thread-idea')).body.projectId, created.body.id);
    assert.equal((await personal('POST', '/projects', { name: 'X', sessionId: 'thread-none' })).status, 404);
  });

  it('changes a project field by field and announces it', async () => {
    const socket = await connectedSocket(service, token, { eventTypes: ['project:updated'] });
    const changed = await personal('PATCH', '/projects/project-demo-personal', { purpose: 'New purpose', domains: ['space'] });
    assert.equal(changed.status, 200);
    assert.equal(changed.body.purpose, 'New purpose');
    assert.equal(changed.body.name, 'Personal demo project');
    assert.deepEqual((await socket.waitForEvent((entry) => entry.type === 'project:updated')).data.project.domains, ['space']);
    socket.close();
    assert.equal((await personal('PATCH', '/projects/project-demo-personal', { name: '' })).status, 400);
    assert.equal((await personal('PATCH', '/projects/project-demo', { name: 'Not mine here' })).status, 404);
  });
});

describe('project folders and repositories', () => {
  it('seeds the demo project as a git repository with code', async () => {
    const status = await inTeam('GET', `/projects/${demo.project}/git`);
    assert.equal(status.status, 200);
    assert.equal(status.body.initialized, true);
    assert.equal(status.body.branch, 'main');
    assert.equal(status.body.changes, 0);
    assert.ok(status.body.files >= 2);
    assert.deepEqual((await inTeam('GET', `/projects/${demo.project}/stack`)).body, {
      stacks: [{ id: 'Node.js', label: 'Node.js', root: '', frameworks: [], checks: [{ command: 'npm test' }] }],
      readOnlyCommands: ['npm ls'],
    });
    const estimate = (await inTeam('GET', `/projects/${demo.project}/repository-estimate`)).body;
    assert.ok(estimate.tokens > 0);
    assert.equal(typeof estimate.costUsd, 'number');
  });

  it('starts a repository in a project folder that has none', async () => {
    const created = (await personal('POST', '/projects', { name: 'Plain folder' })).body;
    assert.equal((await personal('GET', `/projects/${created.id}/git`)).body.initialized, false);
    assert.equal((await personal('POST', `/projects/${created.id}/git/init`)).status, 200);
    assert.equal((await personal('GET', `/projects/${created.id}/git`)).body.initialized, true);
  });

  it('clones a file:// repository into the workspace and inspects it', async () => {
    const source = sourceRepository();
    const answer = await personal('POST', '/projects/clone', { gitUrl: `file://${source}`, directory: 'orbit', branch: 'master' });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.deepEqual(answer.body, {
      directory: 'orbit', name: 'orbit', description: 'Plans satellite passes. It reads orbit files.',
      technologies: ['JavaScript', 'Node.js', 'Vue'], domains: [], capabilities: [],
    });
    assert.ok(existsSync(join(service.workspaceDir, 'orbit', '.git')));
    const again = await personal('POST', '/projects/clone', { gitUrl: `file://${source}`, directory: 'orbit' });
    assert.equal(again.status, 409);
  });

  it('clones the default branch when the asked one is missing', async () => {
    const source = sourceRepository('main');
    const answer = await personal('POST', '/projects/clone', { gitUrl: `file://${source}` });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.ok(answer.body.directory.startsWith('source-'));
  });

  for (const [name, gitUrl] of [
    ['an ssh address', 'ssh://example.test/repo.git'],
    ['a scp-like address', 'git@example.test:repo.git'],
    ['an option in place of an address', '--upload-pack=touch /tmp/owned'],
    ['a transport helper', 'ext::sh -c touch% /tmp/owned'],
    ['an http address', 'http://example.test/repo.git'],
    ['an address with a password', 'https://user:secret@example.test/repo.git'],
  ]) {
    it(`refuses to clone ${name}`, async () => {
      const answer = await personal('POST', '/projects/clone', { gitUrl });
      assert.equal(answer.status, 400);
      assert.match(answer.body.error, /address|sign-in/);
    });
  }

  it('keeps every folder inside the workspace, links included', async () => {
    mkdirSync(join(service.workspaceDir, 'inner', 'code'), { recursive: true });
    symlinkSync(outside, join(service.workspaceDir, 'escape-link'));
    const cases = [
      ['POST', '/projects/inspect-directory', { directory: '../' }],
      ['POST', '/projects/inspect-directory', { directory: 'inner/../../..' }],
      ['POST', '/projects/inspect-directory', { directory: outside }],
      ['POST', '/projects/inspect-directory', { directory: 'escape-link' }],
      ['POST', '/projects', { name: 'Linked', directory: 'escape-link/new' }],
      ['POST', '/projects/clone', { gitUrl: `file://${sourceRepository()}`, directory: 'escape-link/clone' }],
    ];
    for (const [method, path, body] of cases) {
      const answer = await personal(method, path, body);
      assert.equal(answer.status, 400, `${path} ${JSON.stringify(body)}`);
      assert.equal(answer.body.error, 'The folder must stay inside the workspace folder.');
    }
    assert.equal((await personal('POST', '/projects/inspect-directory', { directory: 'inner' })).body.name, 'inner');
    assert.equal((await personal('POST', '/projects/inspect-directory', { directory: 'missing' })).status, 404);
  });

  it('browses the real folders of the workspace but not links that leave it', async () => {
    mkdirSync(join(service.workspaceDir, 'inner', 'code'), { recursive: true });
    symlinkSync(outside, join(service.workspaceDir, 'away'));
    const listed = (await inTeam('GET', '/config/directories?relativeToWorkspace=true')).body.directories.map((entry) => entry.path);
    assert.ok(listed.includes('inner'));
    assert.ok(listed.includes('demo-project'));
    assert.ok(!listed.includes('away'));
    const inner = (await inTeam('GET', '/config/directories?path=inner&relativeToWorkspace=true')).body;
    assert.deepEqual(inner.directories, [{ name: 'code', path: 'inner/code' }]);
  });
});

describe('advice on a project form', () => {
  it('answers a message and suggestions for the form without starting a thread', async () => {
    const answer = await personal('POST', '/projects/research-chat', {
      messages: [{ role: 'user', content: 'Please analyze the project and suggest the purpose.' }],
      question: 'Please analyze the project and suggest the purpose.',
      directory: 'demo-project',
      target: { kind: 'project' },
      currentProject: { name: 'Orbit', description: 'Plans passes. More later.' },
    });
    assert.equal(answer.status, 200);
    assert.equal(typeof answer.body.message, 'string');
    assert.equal(answer.body.suggestions.purpose, 'Plans passes.');
    assert.ok(answer.body.suggestions.technologies.includes('Node.js'));
    assert.equal((await personal('GET', '/chat/sessions/drafts')).body.sessions.length, 0);
  });
});
