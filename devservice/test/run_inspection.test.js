import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

let service;
let token;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
  await service.fixture('runs', {
    taskRuns: [{ id: 'tr-1', projectId: demo.project, taskId: 'task-1', sessionId: 'thread-run', status: 'running', todos: [{ id: 't1', title: 'Parse', status: 'completed', attempts: 2 }] }],
  });
});

const get = (path) => service.api('GET', path, { token, team: demo.team });
const changes = {
  available: true, source: 'final', stacks: [{ label: 'Node' }],
  files: [{ path: 'src/a b.ts', status: 'modified', byAgent: true }, { path: 'img.png', previousPath: 'old.png', status: 'renamed', changedBeforeRun: true }],
  notes: [{ noteId: 'n1', title: 'Design', kind: 'note', version: 2, action: 'updated' }],
};

describe('the debug record of a task run', () => {
  it('answers the record a test gave', async () => {
    const record = { startedAt: '2026-03-01T10:00:00Z', eventCount: 3, phases: [{ step: 'running', startedAt: '2026-03-01T10:00:00Z' }], todos: [], usageByRole: [], tools: [] };
    assert.deepEqual(await service.fixture('run-debug', { runId: 'tr-1', record }), { ok: true });
    assert.deepEqual((await get('/task-executions/tr-1/debug')).body, record);
  });

  it('reads the phases and TODOs from the run itself without one, each phase lasting until the next', async () => {
    await service.fixture('task-run-events', { runId: 'tr-1', events: [
      { eventType: 'run.planning', metadata: { to: 'planning' }, timestamp: '2026-03-01T10:00:00Z' },
      { eventType: 'agent.output', metadata: { text: 'x' }, timestamp: '2026-03-01T10:00:30Z' },
      { eventType: 'run.running', metadata: { from: 'planning', to: 'running' }, timestamp: '2026-03-01T10:01:00Z' },
    ] });
    const { body } = await get('/task-executions/tr-1/debug');
    assert.equal(body.eventCount, 3);
    assert.deepEqual(body.phases, [
      { step: 'planning', startedAt: '2026-03-01T10:00:00Z', endedAt: '2026-03-01T10:01:00Z' },
      { step: 'running', startedAt: '2026-03-01T10:01:00Z', endedAt: null },
    ]);
    assert.deepEqual(body.todos.map((todo) => [todo.todoId, todo.position, todo.title, todo.attempts]), [['t1', 0, 'Parse', 2]]);
  });

  it('answers 404 for a run the caller does not see', async () => {
    const answer = await service.api('GET', '/task-executions/tr-1/debug', { token });
    assert.deepEqual([answer.status, answer.body.error], [404, 'Task execution not found']);
  });
});

describe('the changes of a task run', () => {
  it('lists the files and notes a test gave, and serves each file\'s diff by its exact path', async () => {
    await service.fixture('run-changes', { runId: 'tr-1', changes, diffs: { 'src/a b.ts': '@@ -1 +1 @@\n-a\n+b\n' } });
    assert.deepEqual((await get('/task-executions/tr-1/changes')).body, changes);
    const diff = await get(`/task-executions/tr-1/changes/diff?path=${encodeURIComponent('src/a b.ts')}`);
    assert.deepEqual([diff.status, diff.body], [200, { diff: '@@ -1 +1 @@\n-a\n+b\n' }]);
    assert.deepEqual((await get('/task-executions/tr-1/changes/diff?path=img.png')).body, { diff: '' });
  });

  const refusals = [
    ['a path not in the change list', '?path=..%2Fetc%2Fpasswd', 404, 'This file is not among the run\'s changes'],
    ['a path with different spacing', '?path=src%2Fa%20b.ts%20', 404, 'This file is not among the run\'s changes'],
    ['no path', '', 400, 'path is required'],
  ];
  for (const [name, query, status, sentence] of refusals) {
    it(`refuses ${name}`, async () => {
      await service.fixture('run-changes', { runId: 'tr-1', changes, diffs: {} });
      const answer = await get(`/task-executions/tr-1/changes/diff${query}`);
      assert.deepEqual([answer.status, answer.body.details ?? answer.body.error], [status, sentence]);
    });
  }

  it('has an empty live change list without a test\'s one', async () => {
    const { body } = await get('/task-executions/tr-1/changes');
    assert.deepEqual([body.available, body.source, body.files, body.notes], [true, 'live', [], []]);
  });

  it('refuses fixtures with bad input with a sentence', async () => {
    const cases = [
      [{ runId: 'nope', changes }, 'Unknown task run nope'],
      [{ runId: 'tr-1', changes: { files: [{ path: 'a', status: 'moved' }] } }, 'changes.files[0].status must be added, modified, deleted or renamed'],
      [{ runId: 'tr-1', changes, diffs: { a: 3 } }, 'diffs["a"] must be a string'],
    ];
    for (const [body, sentence] of cases) {
      await assert.rejects(service.fixture('run-changes', body), (error) => error.message.includes('answered 400') && error.message.includes(JSON.stringify(sentence).slice(1, -1)));
    }
  });
});

describe('events with top-level fields', () => {
  it('stores a checkpoint\'s and a research review\'s own fields beside their metadata', async () => {
    await service.fixture('task-run-events', { runId: 'tr-1', events: [
      { eventType: 'checkpoint.validation', type: 'checkpoint.validation', message: 'Saved', metadata: { summary: 'Plan saved', stage: 'final' } },
      { eventType: 'research.review.completed', summary: 'Reviewed', outcome: 'findings', durationMs: 1200, metadata: { verdict: 'findings', findings: ['No tests'] } },
    ] });
    const { events } = (await get('/task-executions/tr-1/events?afterSequence=0')).body;
    assert.deepEqual(events.map(({ eventType, type, message, summary, outcome, durationMs }) => [eventType, type, message, summary, outcome, durationMs]), [
      ['checkpoint.validation', 'checkpoint.validation', 'Saved', undefined, undefined, undefined],
      ['research.review.completed', undefined, undefined, 'Reviewed', 'findings', 1200],
    ]);
    await assert.rejects(service.fixture('task-run-events', { runId: 'tr-1', events: [{ eventType: 'x', durationMs: 'long' }] }), /durationMs must be a number/);
  });
});

describe('tasks by status', () => {
  it('lists a project\'s tasks of one status, page by page, and refuses an unknown status', async () => {
    for (const [title, status] of [['A', 'todo'], ['B', 'done'], ['C', 'todo']]) {
      await service.fixture('task', { projectId: demo.project, title, status });
    }
    const first = await get(`/tasks?projectId=${demo.project}&status=todo&pageSize=1`);
    const second = await get(`/tasks?projectId=${demo.project}&status=todo&pageSize=1&page=2`);
    assert.deepEqual([first.body.total, first.body.data.map((task) => task.title), second.body.data.map((task) => task.title)], [2, ['A'], ['C']]);
    const refused = await get(`/tasks?projectId=${demo.project}&status=later`);
    assert.deepEqual([refused.status, refused.body.details ?? refused.body.error], [400, 'status must be one of todo, in_progress, review, done']);
  });
});
