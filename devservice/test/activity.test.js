import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, seedOtherTeam, signIn } from './support/sign_in.js';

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

const api = (path, { team = demo.team, as = token } = {}) => service.api('GET', path, { token: as, team });

const seedRuns = (runs) => service.fixture('runs', runs);

describe('activity snapshot', () => {
  it('lists the runs of each visible project with their state summaries', async () => {
    await seedRuns({
      roadmaps: [{ id: 'rm-1', projectId: demo.project, name: 'Ship it', state: 'waiting', waitingReason: 'decision', taskCount: 4, currentPosition: 1 }],
      taskRuns: [{ id: 'tr-1', projectId: demo.project, taskId: 'task-1', taskTitle: 'Write tests', state: 'running', step: 'coding' }],
    });
    const { status, body } = await api('/activity');
    assert.equal(status, 200);
    assert.equal(typeof body.generatedAt, 'string');
    assert.equal(body.projects.length, 1);
    const [project] = body.projects;
    assert.deepEqual([project.projectId, project.projectName], [demo.project, 'Demo project']);
    assert.deepEqual(
      [project.roadmaps[0].id, project.roadmaps[0].state, project.roadmaps[0].waitingReason, project.roadmaps[0].taskCount],
      ['rm-1', 'waiting', 'decision', 4],
    );
    assert.deepEqual(project.taskRuns, [{ runId: 'tr-1', taskId: 'task-1', taskTitle: 'Write tests', state: 'running', step: 'coding', needsReview: false }]);
  });

  it('leaves out the projects of other teams and projects without runs', async () => {
    const otherToken = await seedOtherTeam(service);
    await seedRuns({ roadmaps: [{ id: 'rm-other', projectId: 'project-other' }] });
    assert.deepEqual((await api('/activity')).body.projects, []);
    const other = (await api('/activity', { team: 'team-other', as: otherToken })).body.projects;
    assert.deepEqual(other.map((project) => project.projectId), ['project-other']);
  });

  it('needs a session', async () => {
    assert.equal((await service.api('GET', '/activity')).status, 401);
  });
});

describe('roadmap executions', () => {
  it('answers a run by id, the latest run of a target, or null for a target without runs', async () => {
    await seedRuns({
      roadmaps: [
        { id: 'rm-old', projectId: demo.project, targetType: 'specification', targetId: 'spec-1', updatedAt: '2026-01-01T00:00:00.000Z' },
        { id: 'rm-new', projectId: demo.project, targetType: 'specification', targetId: 'spec-1', status: 'completed', updatedAt: '2026-02-01T00:00:00.000Z' },
      ],
    });
    const run = (await api(`/projects/${demo.project}/roadmap-executions/rm-old`)).body;
    assert.deepEqual([run.id, run.status, run.events], ['rm-old', 'running', undefined]);
    assert.equal((await api(`/projects/${demo.project}/roadmap-executions/target/specification/spec-1`)).body.id, 'rm-new');
    const none = await api(`/projects/${demo.project}/roadmap-executions/target/task/nothing`);
    assert.deepEqual([none.status, none.body], [200, null]);
    assert.equal((await api(`/projects/${demo.project}/roadmap-executions/missing`)).status, 404);
  });

  it('pages events after a sequence with a moving cursor', async () => {
    await seedRuns({ roadmaps: [{ id: 'rm-1', projectId: demo.project, eventCount: 150 }] });
    const page = async (after) => (await api(`/projects/${demo.project}/roadmap-executions/rm-1/events?afterSequence=${after}&limit=100`)).body;
    const cases = [
      { after: 0, count: 100, first: 1, hasMore: true, nextCursor: 100 },
      { after: 100, count: 50, first: 101, hasMore: false, nextCursor: 150 },
      { after: 150, count: 0, first: undefined, hasMore: false, nextCursor: null },
    ];
    for (const c of cases) {
      const body = await page(c.after);
      assert.deepEqual([body.data.length, body.data[0]?.sequence, body.hasMore, body.nextCursor], [c.count, c.first, c.hasMore, c.nextCursor], `after ${c.after}`);
    }
  });
});

describe('task executions', () => {
  beforeEach(() =>
    seedRuns({
      taskRuns: [
        { id: 'tr-1', projectId: demo.project, taskId: 'task-1', eventCount: 120, createdAt: '2026-01-01T00:00:00.000Z' },
        { id: 'tr-2', projectId: demo.project, taskId: 'task-1', status: 'succeeded', createdAt: '2026-02-01T00:00:00.000Z' },
      ],
    }),
  );

  it('answers the latest run of a task, a run by id, and null for a task that never ran', async () => {
    assert.equal((await api(`/projects/${demo.project}/tasks/task-1/task-execution`)).body.run.id, 'tr-2');
    assert.deepEqual((await api(`/projects/${demo.project}/tasks/task-2/task-execution`)).body, { run: null });
    const { run } = (await api('/task-executions/tr-1')).body;
    assert.deepEqual([run.id, run.roadmapTaskId, run.status], ['tr-1', 'task-1', 'running']);
    assert.equal((await api('/task-executions/missing')).status, 404);
  });

  it('answers the newest events before a sequence, and the events after one', async () => {
    const newest = (await api('/task-executions/tr-1/events?beforeSequence=9007199254740991&limit=100')).body;
    assert.deepEqual([newest.events.length, newest.events[0].sequence, newest.events.at(-1).sequence, newest.nextSequence], [100, 21, 120, 21]);
    const older = (await api(`/projects/${demo.project}/tasks/task-1/task-execution/tr-1/events?beforeSequence=21&limit=100`)).body;
    assert.deepEqual([older.events.length, older.nextSequence], [20, null]);
    const after = (await api('/task-executions/tr-1/events?afterSequence=115&limit=100')).body;
    assert.deepEqual(after.events.map((event) => event.sequence), [116, 117, 118, 119, 120]);
  });

  it('hides the runs of projects outside the scope', async () => {
    await seedOtherTeam(service);
    await seedRuns({ taskRuns: [{ id: 'tr-other', projectId: 'project-other', taskId: 'task-x' }] });
    assert.equal((await api('/task-executions/tr-other')).status, 404);
    assert.equal((await api(`/projects/${demo.project}/tasks/task-x/task-execution/tr-other/events`)).status, 404);
  });
});

describe('thread status', () => {
  it('reports the status a test gave the thread, and none before', async () => {
    const { threads } = await service.fixture('seed', { threads: [{ id: 'thread-1', projectId: demo.project }] });
    assert.equal((await api(`/chat/sessions/${threads[0]}`)).body.status, undefined);
    await service.fixture('thread-status', { sessionId: 'thread-1', status: 'canceled' });
    assert.equal((await api(`/chat/sessions/${threads[0]}`)).body.status, 'canceled');
  });
});
