import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { createState } from '../src/store/state.js';
import { seedDemoPlan } from '../src/store/plan_seed.js';
import { startDevservice } from './support/service_process.js';
import { signIn } from './support/sign_in.js';

const projectId = 'project-demo-personal';
let service;
let token;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
  await service.fixture('plan', {
    projectId, specifications: [{ id: 'spec-x', title: 'Work', phases: [{ id: 'ms-x', title: 'Phase', steps: [{ id: 'step-a', title: 'Write <b>it</b>' }, { id: 'step-b', title: 'Other' }] }] }],
  });
});

const call = (method, path, body) => service.api(method, path, { token, body });
const execution = (fields) => ({ status: 'success', createdAt: '2026-12-20T10:00:00.000Z', ...fields });

describe('launching a conversation about a task', () => {
  it('answers a new thread about the task on both routes and refuses an unknown mode or task', async () => {
    for (const path of [`/projects/${projectId}/tasks/step-a/launch`, '/tasks/step-a/launch']) {
      const launched = await call('POST', path, { mode: 'discuss' });
      assert.equal(launched.status, 201, path);
      const thread = await call('GET', `/chat/sessions/${encodeURIComponent(launched.body.sessionId)}`);
      assert.equal(thread.status, 200);
      assert.equal(thread.body.projectId, projectId);
      assert.equal(thread.body.title, 'Write <b>it</b>');
      assert.deepEqual(thread.body.metadata.researchTarget, { kind: 'task', id: 'step-a' });
    }
    const cases = [
      [`/projects/${projectId}/tasks/step-a/launch`, { mode: 'fly' }, 400, 'mode must be one of discuss'],
      [`/projects/${projectId}/tasks/step-a/launch`, {}, 400, 'mode is required'],
      [`/projects/${projectId}/tasks/step-gone/launch`, { mode: 'discuss' }, 404, 'Task not found'],
      ['/projects/project-demo/tasks/step-a/launch', { mode: 'discuss' }, 404, ''],
    ];
    for (const [path, body, status, sentence] of cases) {
      const answer = await call('POST', path, body);
      assert.equal(answer.status, status, path);
      assert.match(JSON.stringify(answer.body), new RegExp(sentence));
    }
  });
});

describe('the executions of a task and of an agent', () => {
  it('lists them newest first, by task and by agent, and deletes a task\'s executions only', async () => {
    await service.fixture('task-executions', {
      taskId: 'step-a',
      executions: [
        execution({ agentId: 'agent-1', createdAt: '2026-12-20T09:00:00.000Z', prompt: 'first' }),
        execution({ agentId: 'agent-2', createdAt: '2026-12-20T11:00:00.000Z', prompt: 'second', status: 'failed' }),
      ],
    });
    await service.fixture('task-executions', { taskId: 'step-b', executions: [execution({ agentId: 'agent-1', prompt: 'other' })] });
    const ofTask = await call('GET', '/tasks/step-a/executions');
    assert.equal(ofTask.status, 200);
    assert.deepEqual(ofTask.body.map((entry) => entry.prompt), ['second', 'first']);
    assert.equal(ofTask.body[0].ownerId, undefined);
    const ofAgent = await call('GET', '/agents/agent-1/executions');
    assert.deepEqual(ofAgent.body.map((entry) => entry.prompt), ['other', 'first']);

    const removed = await call('DELETE', '/tasks/step-a/executions');
    assert.deepEqual(removed.body, { deleted: 2 });
    assert.deepEqual((await call('GET', '/tasks/step-a/executions')).body, []);
    assert.deepEqual((await call('GET', '/tasks/step-b/executions')).body.map((entry) => entry.prompt), ['other']);
    assert.equal((await call('GET', '/tasks/step-gone/executions')).status, 404);
  });
});

describe('the demo executions', () => {
  it('give the running step a finished execution with stages and slots, a failed one and a running one', () => {
    const state = createState();
    state.projects.set('p', { id: 'p', teamId: 't', ownerId: 'u' });
    seedDemoPlan(state, state.projects.get('p'), '2026-12-20T12:00:00.000Z');
    const records = [...state.taskExecutions.values()];
    assert.deepEqual(records.map((record) => record.status).sort(), ['failed', 'running', 'success']);
    const finished = records.find((record) => record.status === 'success');
    assert.ok(finished.stageExecutions.length >= 2);
    assert.ok(finished.stageExecutions.every((stage) => stage.slotExecutions.length > 0));
    const step = state.plans.get('p').tasks.find((task) => task.id === finished.taskId);
    assert.equal(step.status, 'in_progress');
    const run = [...state.taskRuns.values()].find((entry) => entry.roadmapTaskId === step.id && entry.state === 'running');
    assert.ok(run.sessionId);
  });
});
