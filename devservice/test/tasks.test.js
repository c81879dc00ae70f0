import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { signIn } from './support/sign_in.js';
import { connectedSocket } from './support/sockets.js';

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
});

const create = (fields) => service.api('POST', '/tasks', { body: { projectId, ...fields }, token });
const titlesOf = async (query) => {
  const answer = await service.api('GET', `/tasks?projectId=${projectId}&pageSize=100&${query}`, { token });
  assert.equal(answer.status, 200);
  return answer.body.data.map((task) => task.title).filter((title) => title.startsWith('Q '));
};

describe('listing a project\'s tasks', () => {
  beforeEach(async () => {
    await create({ title: 'Q beta', description: 'Draws the ORBIT map', milestoneId: 'ms-1' });
    await create({ title: 'Q alpha', status: 'review' });
    await create({ title: 'Q gamma orbit' });
  });

  it('filters by milestone, status and a search over title and description, and sorts', async () => {
    const cases = [
      ['milestoneId=ms-1', ['Q beta']],
      ['milestoneId=unassigned', ['Q alpha', 'Q gamma orbit']],
      ['search=orbit', ['Q beta', 'Q gamma orbit']],
      ['status=review', ['Q alpha']],
      ['sortBy=title&sortOrder=asc', ['Q alpha', 'Q beta', 'Q gamma orbit']],
      ['sortBy=title&sortOrder=desc', ['Q gamma orbit', 'Q beta', 'Q alpha']],
    ];
    for (const [query, titles] of cases) assert.deepEqual(await titlesOf(query), titles, query);
  });

  it('refuses an unknown sort field or direction with a sentence', async () => {
    for (const [query, sentence] of [['sortBy=size', 'sortBy must be one of'], ['sortOrder=up', 'sortOrder must be one of']]) {
      const answer = await service.api('GET', `/tasks?projectId=${projectId}&${query}`, { token });
      assert.equal(answer.status, 400);
      assert.match(JSON.stringify(answer.body), new RegExp(sentence));
    }
  });
});

describe('creating and deleting tasks', () => {
  it('creates in the given status and refuses a description over 2000 characters', async () => {
    const made = await create({ title: 'Q one', status: 'in_progress', description: 'd'.repeat(2000) });
    assert.equal(made.status, 201);
    assert.equal(made.body.status, 'in_progress');
    const long = await create({ title: 'Q two', description: 'd'.repeat(2001) });
    assert.equal(long.status, 400);
    assert.match(JSON.stringify(long.body), /description must be at most 2000 characters/);
    const badStatus = await create({ title: 'Q three', status: 'later' });
    assert.equal(badStatus.status, 400);
  });

  it('deletes a task, announces it and answers 404 for it afterwards', async () => {
    const made = await create({ title: 'Q gone' });
    const client = await connectedSocket(service, token, { eventTypes: ['task:deleted'] });
    try {
      const removed = await service.api('DELETE', `/tasks/${made.body.id}`, { token });
      assert.equal(removed.status, 200);
      assert.deepEqual(removed.body, { deleted: true, taskId: made.body.id });
      const event = await client.waitForEvent((entry) => entry.type === 'task:deleted', 'the deletion');
      assert.deepEqual(event.data, { projectId, taskId: made.body.id });
    } finally {
      client.close();
    }
    assert.deepEqual(await titlesOf('search=gone'), []);
    const again = await service.api('DELETE', `/tasks/${made.body.id}`, { token });
    assert.equal(again.status, 404);
  });
});

describe('what the board shows on a card', () => {
  it('counts each task\'s runs by state and sums their usage per task', async () => {
    const task = (await create({ title: 'Q measured', milestoneId: 'ms-1' })).body;
    await service.fixture('task-tries', { projectId, taskId: task.id, count: 2, state: 'done' });
    await service.fixture('task-tries', { projectId, taskId: 'task-running', count: 1, state: 'running' });
    await service.fixture('usage', { runId: `${task.id}-try-1`, usage: { totalTokens: 1000, costUsd: 0.5, costSource: 'provider' } });
    await service.fixture('usage', { runId: `${task.id}-try-2`, usage: { totalTokens: 234, costUsd: null } });
    const progress = await service.api('GET', `/projects/${projectId}/execution-progress`, { token });
    assert.equal(progress.status, 200);
    assert.deepEqual(progress.body.tasks[task.id], { status: 'completed', total: 2, queued: 0, running: 0, completed: 2, failed: 0 });
    assert.equal(progress.body.tasks['task-running'].status, 'running');
    const usage = await service.api('GET', `/stats/usage/realtime-summary?projectId=${projectId}`, { token });
    assert.equal(usage.status, 200);
    assert.deepEqual(usage.body.roadmapSummary.tasks[task.id], { totalTokens: 1234, costSource: 'provider', costUsd: 0.5, costPartial: true });
    assert.equal(typeof usage.body.version, 'number');
    const missing = await service.api('GET', '/stats/usage/realtime-summary', { token });
    assert.equal(missing.status, 400);
  });
});
