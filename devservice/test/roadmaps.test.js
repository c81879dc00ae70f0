import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

let service;
let token;
let milestoneId;
let tasks;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
  const plan = await service.fixture('plan', { projectId: demo.project, milestones: [{ title: 'Beta' }], tasks: [{ title: 'One' }, { title: 'Two' }, { title: 'Three' }] });
  milestoneId = plan.milestones[0].id;
  tasks = plan.tasks.map((task) => task.id);
  for (const id of tasks) await service.fixture('task', { projectId: demo.project, id, milestoneId });
});

const R = `/projects/${demo.project}/roadmap-executions`;
const call = (method, path, body) => service.api(method, path, { token, team: demo.team, body });

describe('roadmap runs', () => {
  const refusals = [
    ['a target that does not exist', { targetType: 'milestone', targetId: 'nothing' }, 'The milestone nothing does not exist.'],
    ['a name over 120 characters', { targetType: 'task', targetId: 'first', name: 'x'.repeat(121) }, 'name must be at most 120 characters'],
    ['a negative budget', { targetType: 'task', targetId: 'first', budget: { costUsd: -1 } }, 'budget.costUsd must be a number of at least 0, or null'],
    ['a list with an unknown task', { targetType: 'list', taskIds: ['first', 'tx'] }, 'The task tx does not exist.'],
  ];
  for (const [name, body, sentence] of refusals) {
    it(`refuses to launch ${name}`, async () => {
      const named = JSON.parse(JSON.stringify(body).replaceAll('"first"', JSON.stringify(tasks[0])));
      const answer = await call('POST', R, named);
      assert.deepEqual([answer.status, answer.body.details], [400, sentence]);
    });
  }

  it('launches a milestone with its tasks, lists it by origin and refuses to change a task already at work', async () => {
    const launched = await call('POST', R, { targetType: 'milestone', targetId: milestoneId, name: 'Beta run', budget: { costUsd: 3, modelCalls: null }, originSessionId: 'thread-a' });
    assert.equal(launched.status, 201);
    const run = launched.body;
    assert.deepEqual(run.taskScope.map((item) => item.taskId), tasks);
    assert.deepEqual((await call('GET', `${R}?originSessionId=thread-a&limit=200`)).body.data.map((listed) => listed.id), [run.id]);
    assert.deepEqual((await call('GET', `${R}?originSessionId=thread-b`)).body.data, []);
    assert.equal((await call('GET', `${R}?limit=201`)).status, 400);
    assert.equal((await call('POST', `${R}/${run.id}/control`, { action: 'resume' })).status, 400);
    const removed = await call('PATCH', `${R}/${run.id}/items`, { action: 'remove', taskId: tasks[1] });
    assert.deepEqual(removed.body.taskScope.map((item) => item.taskId), [tasks[0], tasks[2]]);
    const paused = await call('POST', `${R}/${run.id}/control`, { action: 'pause' });
    assert.equal(paused.body.status, 'paused');
    const { data } = (await call('GET', `${R}/${run.id}/events?afterSequence=0&limit=100`)).body;
    assert.deepEqual(data.map((event) => event.type), ['roadmap.created', 'roadmap.items_changed', 'roadmap.paused']);
  });

  it('refuses with 409 to change the task a running roadmap works on', async () => {
    await service.fixture('runs', {
      roadmaps: [{ id: 'rm-1', projectId: demo.project, status: 'running', currentPosition: 0, taskScope: tasks.map((taskId) => ({ taskId, title: taskId, childRunId: null })) }],
    });
    assert.equal((await call('PATCH', `${R}/rm-1/items`, { action: 'remove', taskId: tasks[0] })).status, 409);
    assert.equal((await call('PATCH', `${R}/rm-1/items`, { action: 'reorder', taskIds: [tasks[2], tasks[1]] })).status, 200);
    assert.deepEqual((await call('GET', `${R}/rm-1`)).body.taskScope.map((item) => item.taskId), [tasks[0], tasks[2], tasks[1]]);
  });

  it('reports the scripted cursors of the next event pages', async () => {
    const run = (await call('POST', R, { targetType: 'task', targetId: tasks[0] })).body;
    await service.fixture('roadmap-event-cursors', { runId: run.id, nextCursors: [5, 3] });
    const pages = [];
    for (let page = 0; page < 3; page += 1) pages.push((await call('GET', `${R}/${run.id}/events?afterSequence=0&limit=100`)).body.nextCursor);
    assert.deepEqual(pages, [5, 3, 1]);
  });
});
