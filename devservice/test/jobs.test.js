import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { projectJobs } from '../src/store/jobs.js';
import { seedDemoJobs } from '../src/store/jobs_seed.js';
import { createState } from '../src/store/state.js';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { openSocket, ticketFor } from './support/sockets.js';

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

const call = (method, path, body) => service.api(method, path, { token, team: demo.team, body });
const project = () => demo.project;
const hoursAgo = (hours) => new Date(Date.now() - hours * 3_600_000).toISOString();

function jobsFixture() {
  return {
    projectId: project(),
    jobs: [
      { id: 'run', kind: 'run', state: 'running', title: 'Ship', startedAt: hoursAgo(2), updatedAt: hoursAgo(1) },
      { id: 'do', parentId: 'run', kind: 'do', state: 'running', startedAt: hoursAgo(1.5), updatedAt: hoursAgo(1), sessionId: 'thread-1',
        intent: { id: 't', kind: 'todo' }, input: { todoId: 't1', evidence: [{ id: 'e1', condition: 'tests' }] } },
      { id: 'plan', parentId: 'run', kind: 'plan', state: 'done', startedAt: hoursAgo(1.9), updatedAt: hoursAgo(30) },
      { id: 'old', kind: 'run', state: 'done', startedAt: hoursAgo(50), updatedAt: hoursAgo(40) },
      { id: 'reply', kind: 'turn', state: 'done', startedAt: hoursAgo(3), updatedAt: hoursAgo(3), sessionId: 'thread-1' },
    ],
    work: { do: Array.from({ length: 450 }, (_, index) => ({ id: `w${index}`, at: hoursAgo(1), kind: 'text', text: `line ${index}` })) },
  };
}

const ids = (nodes) => nodes.map((node) => [node.id, ids(node.children)]);

describe('jobs', () => {
  it('lists the tree of jobs updated within the window, with their ancestors', async () => {
    await service.fixture('jobs', jobsFixture());
    const recent = await call('GET', `/projects/${project()}/jobs?hours=24`);
    assert.deepEqual(ids(recent.body.data), [['reply', []], ['run', [['do', []]]]]);
    const wide = await call('GET', `/projects/${project()}/jobs?hours=100`);
    assert.deepEqual(ids(wide.body.data), [['old', []], ['reply', []], ['run', [['plan', []], ['do', []]]]]);
    assert.equal((await call('GET', `/projects/${project()}/jobs?hours=soon`)).status, 400);
    const thread = await call('GET', `/projects/${project()}/threads/thread-1/jobs`);
    assert.deepEqual(ids(thread.body.data), [['reply', []], ['run', [['do', []]]]]);
  });

  it('pages a job\'s work by 200 after a cursor', async () => {
    await service.fixture('jobs', jobsFixture());
    const pages = [];
    for (let after = 0, more = true; more;) {
      const page = (await call('GET', `/projects/${project()}/jobs/do/work?after=${after}`)).body;
      pages.push([page.entries.length, page.cursor, page.hasMore]);
      after = page.cursor;
      more = page.hasMore;
    }
    assert.deepEqual(pages, [[200, 200, true], [200, 400, true], [50, 450, false]]);
    assert.equal((await call('GET', `/projects/${project()}/jobs/gone/work`)).status, 404);
  });

  it('refuses a verb the job does not allow with a sentence, and bad input with 400', async () => {
    await service.fixture('jobs', jobsFixture());
    const cases = [
      ['do', { verb: 'stop' }, 409, 'Only a run or a roadmap can be stopped.'],
      ['old', { verb: 'pause' }, 409, 'This job is not running, so it cannot be paused.'],
      ['run', { verb: 'resume' }, 409, 'This job is not paused, so it cannot be resumed.'],
      ['run', { verb: 'rerun' }, 409, 'This job is still running; stop it before running it again.'],
      ['do', { verb: 'steer' }, 400, 'message is required'],
      ['do', { verb: 'steer', args: { message: '  ' } }, 400, 'message must not be empty'],
      ['do', { verb: 'jump' }, 400, 'verb must be one of'],
      ['do', { verb: 'edit', args: { evidence: [{ id: 'x2', condition: 'y' }] } }, 400, 'e followed by a number'],
      ['do', { verb: 'edit', args: { scope: ['../etc'] } }, 400, 'scope\\[0\\] must be a path inside the project'],
      ['do', { verb: 'edit', args: { scope: ['/etc'] } }, 400, 'scope\\[0\\] must be a path inside the project'],
      ['plan', { verb: 'edit', args: {} }, 409, 'Only work on a to-do has a contract to change.'],
    ];
    for (const [jobId, body, status, sentence] of cases) {
      const answer = await call('POST', `/projects/${project()}/jobs/${jobId}/commands`, body);
      assert.equal(answer.status, status, `${jobId} ${JSON.stringify(body)}`);
      assert.match(JSON.stringify(answer.body), new RegExp(sentence));
    }
    assert.equal((await call('POST', `/projects/${project()}/threads/other/jobs/do/commands`, { verb: 'steer', args: { message: 'hi' } })).status, 404);
  });

  it('carries out a command, logs it in the job\'s work and announces the changed jobs', async () => {
    await service.fixture('jobs', jobsFixture());
    const socket = openSocket(service, { ticket: await ticketFor(service, token, demo.team), eventTypes: ['jobs:changed'] });
    try {
      assert.equal((await socket.outcome).connected, true);
      const stopped = await call('POST', `/projects/${project()}/jobs/run/commands`, { verb: 'stop', reason: 'enough' });
      assert.equal(stopped.status, 200);
      const event = await socket.waitForEvent((envelope) => envelope.type === 'jobs:changed', 'jobs:changed');
      assert.deepEqual(event.data.jobs.map((job) => [job.id, job.state]).sort(), [['do', 'cancelled'], ['run', 'cancelled']]);
      const edited = await call('POST', `/projects/${project()}/threads/thread-1/jobs/do/commands`,
        { verb: 'edit', args: { doneWhen: 'green', evidence: [{ id: 'e1', condition: 'tests' }, { id: 'e2', condition: 'docs' }], scope: ['src/'] } });
      assert.equal(edited.status, 200);
      assert.deepEqual([edited.body.job.input.version, edited.body.job.input.evidence.map((entry) => entry.id)], [2, ['e1', 'e2']]);
      const log = (await call('GET', `/projects/${project()}/jobs/run/work`)).body.entries;
      assert.deepEqual(log.map((entry) => [entry.kind, entry.verb, entry.reason]), [['command', 'stop', 'enough']]);
    } finally {
      socket.close();
    }
  });
});

describe('the demo day', () => {
  it('holds a run whose question waits as a decision of that run', () => {
    const state = createState();
    seedDemoJobs(state, 'p', Date.parse('2026-12-20T12:00:00.000Z'));
    const [decision] = [...state.liveVoice.decisions.values()];
    assert.equal(decision.projectId, 'p');
    assert.notEqual(decision.source, 'conversation');
    assert.ok(projectJobs(state, 'p').jobs.has(`job_run_${decision.runId}`));
    assert.ok(decision.options.length >= 2);
  });
});
