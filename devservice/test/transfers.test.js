import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, seedOtherTeam, signIn } from './support/sign_in.js';
import { connectedSocket } from './support/sockets.js';
import { freePort } from './support/free_port.js';

let source;
let destination;
let sourceToken;
let destinationToken;
let work;
const sockets = [];

before(async () => {
  [source, destination] = await Promise.all([startDevservice(), startDevservice()]);
  work = await mkdtemp(join(tmpdir(), 'qb-transfers-'));
});
after(async () => {
  await Promise.all([source.stop(), destination.stop()]);
  await rm(work, { recursive: true, force: true });
});
beforeEach(async () => {
  for (const client of sockets.splice(0)) client.close();
  await Promise.all([source.fixture('reset', {}), destination.fixture('reset', {})]);
  [sourceToken, destinationToken] = await Promise.all([signIn(source), signIn(destination)]);
});

const apiBase = (service) => `${service.origin}${service.base}/api/v1`;
const git = (cwd, ...args) => execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.test', ...args], { cwd, stdio: 'pipe' }).toString();

// A project whose folder is a repository in the state `shape` names.
async function projectWithFolder(id, shape = 'pushed') {
  const folder = join(source.workspaceDir, id);
  await rm(folder, { recursive: true, force: true });
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, 'README.md'), `# ${id}\n`);
  if (shape !== 'plain') {
    git(folder, 'init', '-q', '-b', 'main');
    git(folder, 'add', '.');
    git(folder, 'commit', '-q', '-m', 'first');
  }
  if (['pushed', 'changes', 'unpushed', 'no_upstream'].includes(shape)) {
    const remote = join(work, `${id}-${Date.now()}.git`);
    execFileSync('git', ['init', '-q', '--bare', '-b', 'main', remote]);
    git(folder, 'remote', 'add', 'origin', `file://${remote}`);
    if (shape !== 'no_upstream') git(folder, 'push', '-q', '-u', 'origin', 'main');
  }
  if (shape === 'changes') await writeFile(join(folder, 'draft.txt'), 'draft\n');
  if (shape === 'unpushed') {
    await writeFile(join(folder, 'more.txt'), 'more\n');
    git(folder, 'add', '.');
    git(folder, 'commit', '-q', '-m', 'second');
  }
  await source.fixture('seed', { projects: [{ id, name: `Project ${id}`, directory: id, ownerId: demo.user }] });
  return folder;
}

async function offerCode() {
  const offered = await destination.api('POST', '/projects/transfers/offers', { token: destinationToken, body: {} });
  assert.equal(offered.status, 201);
  return offered.body;
}

const move = (projectId, body) => source.api('POST', `/projects/${projectId}/move`, { token: sourceToken, body });
const projectNames = async (service, token, team) => (await service.api('GET', '/projects', { token, team })).body.data.map((project) => project.name);

describe('move checks', () => {
  it('reads the folder\'s real git state', async () => {
    const cases = [
      ['plain', { state: 'problem', problem: 'not_git' }],
      ['local', { state: 'problem', problem: 'no_remote' }],
      ['no_upstream', { state: 'problem', problem: 'no_upstream' }],
      ['changes', { state: 'problem', problem: 'changes', changes: 1 }],
      ['unpushed', { state: 'problem', problem: 'unpushed', ahead: 1 }],
      ['pushed', { state: 'ok', problem: null }],
    ];
    for (const [shape, expected] of cases) {
      await projectWithFolder(`checks-${shape}`, shape);
      const { status, body } = await source.api('GET', `/projects/checks-${shape}/move/checks`, { token: sourceToken });
      assert.equal(status, 200);
      assert.deepEqual({ ...body.repository, remote: undefined }, { ahead: 0, changes: 0, ...expected, remote: undefined }, shape);
      assert.equal(body.ready, shape === 'pushed', shape);
    }
  });

  it('counts the runs in progress and is not ready while any runs; an empty folder has no repository to fetch', async () => {
    await source.fixture('seed', { projects: [{ id: 'project-empty', name: 'Empty', ownerId: demo.user }] });
    assert.deepEqual((await source.api('GET', '/projects/project-empty/move/checks', { token: sourceToken })).body, {
      ready: true, activeWork: { taskRuns: 0, roadmaps: 0 }, repository: { state: 'none', remote: null, problem: null, ahead: 0, changes: 0 },
    });
    await source.fixture('runs', {
      taskRuns: [{ id: 'run-1', projectId: 'project-empty', taskId: 'task-1', status: 'running' }, { id: 'run-2', projectId: 'project-empty', taskId: 'task-2', status: 'completed' }],
      roadmaps: [{ id: 'roadmap-1', projectId: 'project-empty', status: 'waiting' }],
    });
    const { body } = await source.api('GET', '/projects/project-empty/move/checks', { token: sourceToken });
    assert.deepEqual([body.ready, body.activeWork], [false, { taskRuns: 1, roadmaps: 1 }]);
  });
});

describe('moving a project between two services', () => {
  it('sends it with a one-time code, step by step; the destination fetches the repository and the source keeps a link', async () => {
    await projectWithFolder('project-comet');
    const events = sockets[sockets.push(await connectedSocket(source, sourceToken, { eventTypes: ['project:move-progress'] })) - 1];
    const arrivals = sockets[sockets.push(await connectedSocket(destination, destinationToken, { eventTypes: ['project:created'] })) - 1];
    const { code, expiresAt } = await offerCode();
    assert.match(code, /^[A-Z2-9]{4}-[A-Z2-9]{4}$/);
    assert.ok(Date.parse(expiresAt) > Date.now());

    const moved = await move('project-comet', { destinationApiBase: `${apiBase(destination)}/`, destinationLabel: 'Far service', code, includeHistory: false });
    assert.equal(moved.status, 200, JSON.stringify(moved.body));
    const { destinationProjectId, report } = moved.body;
    assert.deepEqual(report.attention.map((entry) => entry.code), []);
    assert.ok(!report.leftOut.some((entry) => entry.code === 'project_files'));

    await events.waitForEvent((event) => event.data.step === 'finish' && event.data.state === 'done', 'the last step');
    assert.deepEqual(events.events.map((event) => `${event.data.step}:${event.data.state}`), [
      'lock:started', 'lock:done', 'prepare:started', 'prepare:done', 'send:started', 'send:done', 'check:started', 'check:done', 'finish:started', 'finish:done',
    ]);
    const arrived = await arrivals.waitForEvent((event) => event.data.project?.id === destinationProjectId, 'project:created');
    assert.equal(arrived.data.project.name, 'Project project-comet');

    const there = (await destination.api('GET', `/projects/${destinationProjectId}`, { token: destinationToken })).body;
    assert.equal(await readFile(join(destination.workspaceDir, there.directory, 'README.md'), 'utf8'), '# project-comet\n');
    assert.equal((await source.api('GET', '/projects/project-comet', { token: sourceToken })).status, 404);
    const stubs = (await source.api('GET', '/projects/transfers/stubs', { token: sourceToken })).body.data;
    assert.deepEqual(stubs.map(({ name, destinationLabel, destinationApiBase, destinationProjectId: id }) => ({ name, destinationLabel, destinationApiBase, id })), [
      { name: 'Project project-comet', destinationLabel: 'Far service', destinationApiBase: apiBase(destination), id: destinationProjectId },
    ]);
    assert.ok(!Number.isNaN(Date.parse(stubs[0].movedAt)));
    assert.equal((await source.api('DELETE', `/projects/transfers/stubs/${stubs[0].id}`, { token: sourceToken })).status, 200);
    assert.deepEqual((await source.api('GET', '/projects/transfers/stubs', { token: sourceToken })).body.data, []);
  });

  it('lands in the team whose scope asked for the code, with the run history when asked', async () => {
    await projectWithFolder('project-team');
    await source.fixture('runs', { taskRuns: [{ id: 'run-old', projectId: 'project-team', taskId: 'task-1', status: 'completed' }] });
    const offered = await destination.api('POST', '/projects/transfers/offers', { token: destinationToken, team: demo.team, body: {} });
    const moved = await move('project-team', { destinationApiBase: apiBase(destination), destinationLabel: 'Team', code: offered.body.code, includeHistory: true });
    assert.equal(moved.status, 200);
    assert.equal(moved.body.report.counts.taskRuns, 1);
    assert.ok((await projectNames(destination, destinationToken, demo.team)).includes('Project project-team'));
    assert.ok(!(await projectNames(destination, destinationToken)).includes('Project project-team'));
  });

  it('takes a code once', async () => {
    await projectWithFolder('project-a');
    await projectWithFolder('project-b');
    const { code } = await offerCode();
    assert.equal((await move('project-a', { destinationApiBase: apiBase(destination), code })).status, 200);
    const again = await move('project-b', { destinationApiBase: apiBase(destination), code });
    assert.deepEqual([again.status, again.body.error], [502, 'destination_refused']);
    assert.equal((await source.api('GET', '/projects/project-b', { token: sourceToken })).status, 200);
  });
});

describe('a move that fails', () => {
  const refusals = [
    ['a destination off this machine', async () => ({ destinationApiBase: 'http://192.0.2.7:8080/api/v1', code: (await offerCode()).code }), 400, 'destination_invalid'],
    ['an address that is not http', async () => ({ destinationApiBase: 'file:///etc', code: (await offerCode()).code }), 400, 'destination_invalid'],
    ['a wrong code', async () => ({ destinationApiBase: apiBase(destination), code: 'AAAA-BBBB' }), 502, 'destination_refused'],
    ['a destination that does not answer', async () => ({ destinationApiBase: `http://127.0.0.1:${await freePort()}/api/v1`, code: 'AAAA-BBBB' }), 502, 'destination_unreachable'],
  ];
  for (const [what, body, status, code] of refusals) {
    it(`leaves the project in place for ${what}`, async () => {
      await projectWithFolder('project-stay');
      const answer = await move('project-stay', await body());
      assert.deepEqual([answer.status, answer.body.error], [status, code]);
      assert.equal(typeof answer.body.message, 'string');
      assert.equal((await source.api('GET', '/projects/project-stay', { token: sourceToken })).status, 200);
      assert.ok(!(await projectNames(destination, destinationToken)).includes('Project project-stay'));
    });
  }

  it('undoes the arrival when what arrived does not match what was sent', async () => {
    await projectWithFolder('project-check');
    const before = await readdir(destination.workspaceDir);
    await source.fixture('move-faults', { verification: true });
    const answer = await move('project-check', { destinationApiBase: apiBase(destination), code: (await offerCode()).code });
    assert.deepEqual([answer.status, answer.body.error], [502, 'verification_failed']);
    assert.deepEqual(await readdir(destination.workspaceDir), before);
    assert.ok(!(await projectNames(destination, destinationToken)).includes('Project project-check'));
    assert.equal((await source.api('GET', '/projects/project-check', { token: sourceToken })).status, 200);
  });

  it('says so when the original could not be removed after the project arrived', async () => {
    await projectWithFolder('project-both');
    await source.fixture('move-faults', { sourceRemoval: true });
    const answer = await move('project-both', { destinationApiBase: apiBase(destination), code: (await offerCode()).code });
    assert.deepEqual([answer.status, answer.body.error], [500, 'source_not_removed']);
    assert.ok((await projectNames(destination, destinationToken)).includes('Project project-both'));
    assert.equal((await source.api('GET', '/projects/project-both', { token: sourceToken })).status, 200);
    assert.deepEqual((await source.api('GET', '/projects/transfers/stubs', { token: sourceToken })).body.data, []);
  });

  it('is undone when the destination cannot fetch the repository', async () => {
    const folder = await projectWithFolder('project-gone');
    git(folder, 'remote', 'set-url', 'origin', `file://${join(work, 'missing.git')}`);
    const before = await readdir(destination.workspaceDir);
    const answer = await move('project-gone', { destinationApiBase: apiBase(destination), code: (await offerCode()).code });
    assert.deepEqual([answer.status, answer.body.error], [502, 'repository_fetch_failed']);
    assert.deepEqual(await readdir(destination.workspaceDir), before);
    assert.equal((await source.api('GET', '/projects/project-gone', { token: sourceToken })).status, 200);
  });

  it('is blocked with the service\'s sentence while work runs, and locked while the project is moving', async () => {
    await projectWithFolder('project-busy');
    await source.fixture('runs', { taskRuns: [{ id: 'run-busy', projectId: 'project-busy', taskId: 'task-1', status: 'running' }] });
    const blocked = await move('project-busy', { destinationApiBase: apiBase(destination), code: (await offerCode()).code });
    assert.deepEqual([blocked.status, blocked.body.error, blocked.body.message], [409, 'blocked', '1 task runs or roadmaps are in progress: stop them first.']);

    await projectWithFolder('project-slow');
    const steps = sockets[sockets.push(await connectedSocket(source, sourceToken, { eventTypes: ['project:move-progress'] })) - 1];
    await destination.fixture('delay', { path: '/api/v1/projects/transfers/receive', ms: 1500 });
    const first = move('project-slow', { destinationApiBase: apiBase(destination), code: (await offerCode()).code });
    await steps.waitForEvent((event) => event.data.projectId === 'project-slow' && event.data.step === 'send', 'the first move sending');
    const second = await move('project-slow', { destinationApiBase: apiBase(destination), code: 'AAAA-BBBB' });
    assert.deepEqual([second.status, second.body.error], [409, 'locked']);
    assert.equal((await first).status, 200);
  });

  it('refuses a teammate\'s team project: only its owner makes it private', async () => {
    await seedOtherTeam(source);
    await source.fixture('seed', { projects: [{ id: 'project-theirs', name: 'Theirs', teamId: demo.team, ownerId: 'user-other' }] });
    const answer = await source.api('POST', '/projects/project-theirs/move', { token: sourceToken, team: demo.team, body: { destinationApiBase: apiBase(destination), code: 'AAAA-BBBB' } });
    assert.deepEqual([answer.status, answer.body.error], [403, 'only_owner']);
  });
});
