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
});

const call = (method, path, body) => service.api(method, path, { token, team: demo.team, body });
const base = `/projects/${demo.project}/tasks/task-1/task-execution/tr-1`;

async function seedRun(fields = {}) {
  await service.fixture('runs', {
    taskRuns: [{ id: 'tr-1', projectId: demo.project, taskId: 'task-1', sessionId: 'thread-run', eventCount: 2, ...fields }],
  });
}

describe('task run controls', () => {
  const refusals = [
    ['an action the status does not allow', 'running', { action: 'resume' }, 'The action resume is not possible while the run is running.'],
    ['an unknown action', 'paused', { action: 'dance' }, 'The action dance is not known.'],
    ['a resolution that is not text', 'paused', { action: 'resume', resolution: 3 }, 'resolution must be a string'],
    ['an unknown reconciliation', 'paused', { action: 'reconcile', reconciliation: 'later' }, 'reconciliation must be one of continue, continue_original, confirm_complete, redo'],
    ['an operation outcome not offered', 'needs_reconciliation', { action: 'reconcile', shellOperationResolutions: [{ operationId: 'op', outcome: 'maybe' }] }, 'outcome must be one of completed, not_executed'],
  ];
  for (const [name, status, body, sentence] of refusals) {
    it(`refuses ${name} with 400 and leaves the run as it was`, async () => {
      await seedRun({ status, pendingEscalation: { kind: 'reconciliation' } });
      const answer = await call('POST', `${base}/control`, body);
      assert.deepEqual([answer.status, answer.body.details], [400, sentence]);
      const { run } = (await call('GET', '/task-executions/tr-1')).body;
      assert.deepEqual([run.status, run.pendingEscalation], [status, { kind: 'reconciliation' }]);
    });
  }

  it('moves the status, clears the answered escalation and follows with a run event naming the new status', async () => {
    await seedRun({ status: 'paused', pendingEscalation: { kind: 'execution_turn_limit', turnLimitId: 'tl-1' }, escalationId: 'esc-1' });
    const answer = await call('POST', '/task-executions/tr-1/control', { action: 'continue_execution', resolution: 'continue', executionTurnLimitId: 'tl-1' });
    assert.equal(answer.status, 200);
    const { run } = (await call('GET', '/task-executions/tr-1')).body;
    assert.deepEqual([run.status, run.pendingEscalation, run.escalationId], ['running', undefined, undefined]);
    const { events } = (await call('GET', `${base}/events?afterSequence=2&limit=100`)).body;
    assert.deepEqual(events.map(({ sequence, eventType, metadata }) => [sequence, eventType, metadata.to]), [[3, 'run.running', 'running']]);
  });
});

describe('task run requests', () => {
  it('serves the report with its name, or without a Content-Disposition once a test asks', async () => {
    await seedRun({ todos: [{ id: 'a/b c', title: 'One' }], reports: { run: '# Whole run', todos: { 'a/b c': '# One TODO' } } });
    const whole = await call('GET', `${base}/report?format=md`);
    assert.deepEqual([whole.status, whole.body, whole.headers.get('content-disposition')], [200, '# Whole run', 'attachment; filename="report-tr-1.md"']);
    await service.fixture('report-filename', { filename: null });
    const todo = await call('GET', `/task-executions/tr-1/todos/${encodeURIComponent('a/b c')}/report?format=html`);
    assert.deepEqual([todo.status, todo.body, todo.headers.get('content-disposition')], [200, '# One TODO', null]);
    assert.equal((await call('GET', `${base}/report?format=pdf`)).status, 400);
  });

  it('keeps messages, revalidates a known TODO and answers a pending shell approval once', async () => {
    await seedRun({ todos: [{ id: 't1', verificationStatus: 'failed' }], pendingApprovals: [{ id: 'ap-1', status: 'pending', command: 'ls' }] });
    assert.equal((await call('POST', `${base}/messages`, { text: '' })).status, 400);
    assert.equal((await call('POST', `${base}/messages`, { text: 'Go on' })).status, 200);
    assert.equal((await call('POST', `${base}/todos/t1/revalidate`, {})).status, 200);
    assert.equal((await call('POST', `${base}/todos/t9/revalidate`, {})).status, 404);
    assert.equal((await call('POST', '/task-executions/tr-1/shell-approvals/ap-1', { decision: 'approve' })).status, 200);
    assert.equal((await call('POST', `${base}/approvals/ap-1`, { decision: 'approve' })).status, 400);
    const { run } = (await call('GET', '/task-executions/tr-1')).body;
    assert.deepEqual([run.todos[0].verificationStatus, run.pendingApprovals[0].status], ['pending', 'approved']);
  });

  it('finds the fix run of a conversation and answers usage', async () => {
    await seedRun({ runOrigin: 'research_fix', researchSessionId: 'thread-research' });
    await service.fixture('usage', { runId: 'tr-1', usage: { promptTokens: 3, completionTokens: 4, totalTokens: 7, costUsd: 0.5 } });
    assert.equal((await call('GET', '/task-executions/research-sessions/thread-research')).body.run.id, 'tr-1');
    assert.deepEqual((await call('GET', '/task-executions/research-sessions/other')).body, { run: null });
    assert.equal((await call('GET', `${base}/usage`)).body.totalTokens, 7);
  });

  it('stores fixture events by sequence: a later copy replaces the earlier, gaps stay', async () => {
    await seedRun();
    await service.fixture('task-run-events', { runId: 'tr-1', events: [{ eventType: 'a' }, { sequence: 6, eventType: 'b' }, { sequence: 3, eventType: 'c' }] });
    const { events } = (await call('GET', `${base}/events?afterSequence=0&limit=100`)).body;
    assert.deepEqual(events.map((event) => [event.sequence, event.eventType]), [[1, 'progress'], [2, 'progress'], [3, 'c'], [6, 'b']]);
  });
});
