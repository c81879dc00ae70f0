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

const call = (method, path, body, as = token) => service.api(method, path, { token: as, team: demo.team, body });
const P = `/projects/${demo.project}`;

async function seedPlan() {
  return service.fixture('plan', {
    projectId: demo.project,
    specifications: [{ id: 'spec-a', title: 'Search', objectives: ['Finds titles'], phases: [{ id: 'ms-a', title: 'Index', steps: [{ id: 'task-a', title: 'Index titles' }, { id: 'task-b', title: 'Rank', status: 'review' }] }] }],
  });
}

describe('editing a plan', () => {
  it('changes a target, adds and renames a phase, and moves a step into it', async () => {
    await seedPlan();
    const target = await call('PATCH', `${P}/specifications/spec-a`, { title: 'Search that finds', content: { objectives: ['Finds titles', 'Fast'] }, status: 'archived' });
    assert.deepEqual([target.status, target.body.title, target.body.content.objectives, target.body.status], [200, 'Search that finds', ['Finds titles', 'Fast'], 'archived']);
    const phase = await call('POST', `${P}/specifications/spec-a/milestones`, { title: 'Query', order: 2 });
    assert.deepEqual([phase.status, phase.body.specificationId, phase.body.order], [201, 'spec-a', 2]);
    const renamed = await call('PATCH', `${P}/specifications/spec-a/milestones/${phase.body.id}`, { title: 'Queries' });
    assert.equal(renamed.body.title, 'Queries');
    const moved = await call('PATCH', '/tasks/task-a', { milestoneId: phase.body.id });
    assert.equal(moved.body.milestoneId, phase.body.id);
    const listed = await call('GET', `${P}/specifications/spec-a/milestones`);
    assert.deepEqual(listed.body.map((entry) => entry.title), ['Index', 'Queries']);
  });

  const refusals = [
    ['an empty target title', 'PATCH', `${P}/specifications/spec-a`, { title: '' }, 400],
    ['objectives that are not texts', 'PATCH', `${P}/specifications/spec-a`, { content: { objectives: [1] } }, 400],
    ['a phase of an unknown target', 'POST', `${P}/specifications/nothing/milestones`, { title: 'X' }, 404],
    ['a move into an unknown phase', 'PATCH', '/tasks/task-a', { milestoneId: 'nowhere' }, 400],
    ['a status through the plain change', 'PATCH', '/tasks/task-a', { status: 'done' }, 400],
    ['an unknown status', 'PATCH', '/tasks/task-a/status', { status: 'finished' }, 400],
    ['a step that does not exist', 'PATCH', '/tasks/missing/status', { status: 'in_progress' }, 404],
  ];
  for (const [name, method, path, body, status] of refusals) {
    it(`refuses ${name}`, async () => {
      await seedPlan();
      const answer = await call(method, path, body);
      assert.equal(answer.status, status);
      assert.equal(typeof (answer.body.details ?? answer.body.error), 'string');
    });
  }

  it('keeps another team out of the plan', async () => {
    await seedPlan();
    const other = await seedOtherTeam(service);
    const answer = await service.api('PATCH', '/tasks/task-a/status', { token: other, team: 'team-other', body: { status: 'in_progress' } });
    assert.equal(answer.status, 404);
  });
});

describe('status hops of a step', () => {
  it('takes one allowed change at a time, records each and refuses a jump with 409', async () => {
    await seedPlan();
    const jump = await call('PATCH', '/tasks/task-a/status', { status: 'done' });
    assert.deepEqual([jump.status, jump.body.code], [409, 'invalid_transition']);
    assert.equal((await call('PATCH', '/tasks/task-a/status', { status: 'in_progress' })).status, 200);
    const done = await call('PATCH', '/tasks/task-a/status', { status: 'done' });
    assert.deepEqual(done.body.transitions.map(({ from, to }) => [from, to]), [['todo', 'in_progress'], ['in_progress', 'done']]);
  });
});

describe('suggestions', () => {
  it('lists, changes and talks about a suggestion', async () => {
    const { ids } = await service.fixture('insights', { projectId: demo.project, insights: [{ title: 'Cache it' }] });
    assert.deepEqual((await call('GET', `${P}/insights`)).body.map((entry) => [entry.title, entry.status]), [['Cache it', 'pending']]);
    const snoozed = await call('PATCH', `${P}/insights/${ids[0]}`, { status: 'snoozed', remindAt: '2030-01-01T00:00:00.000Z' });
    assert.deepEqual([snoozed.body.status, snoozed.body.remindAt], ['snoozed', '2030-01-01T00:00:00.000Z']);
    assert.equal((await call('PATCH', `${P}/insights/${ids[0]}`, { remindAt: 'soon' })).status, 400);
    const talk = await call('POST', `${P}/insights/${ids[0]}/talk`);
    assert.equal(typeof talk.body.session.id, 'string');
    assert.equal(talk.body.insight.id, ids[0]);
    assert.equal((await call('GET', `${P}/insights/nothing`)).status, 404);
  });

  it('are seeded with their kind, description and stage beside the other records', async () => {
    const seeded = await service.fixture('seed', {
      insights: [{ id: 'insight-check', projectId: demo.project, kind: 'notes', title: 'Check two notes', description: 'Line one\nLine two', sourceStage: 'note_check' }],
    });
    assert.deepEqual(seeded.insights, ['insight-check']);
    const insight = (await call('GET', `${P}/insights/insight-check`)).body;
    assert.deepEqual([insight.kind, insight.status, insight.description, insight.sourceStage], ['notes', 'pending', 'Line one\nLine two', 'note_check']);
  });
});

describe('tries of a step', () => {
  it('answers at most 50, newest first, and says when more are left', async () => {
    await service.fixture('task-tries', { projectId: demo.project, taskId: 'task-a', count: 53 });
    const first = await call('GET', `/task-executions/projects/${demo.project}/tasks/task-a/runs?limit=50&offset=0`);
    assert.deepEqual([first.body.data.length, first.body.data[0].runId, first.body.hasMore], [50, 'task-a-try-53', true]);
    const rest = await call('GET', `/task-executions/projects/${demo.project}/tasks/task-a/runs?limit=50&offset=50`);
    assert.deepEqual([rest.body.data.map((entry) => entry.runId), rest.body.hasMore], [['task-a-try-3', 'task-a-try-2', 'task-a-try-1'], false]);
    assert.equal((await call('GET', `/task-executions/projects/${demo.project}/tasks/task-a/runs?limit=51`)).status, 400);
    const states = await call('GET', `/task-executions/projects/${demo.project}/latest-states`);
    assert.deepEqual(states.body.data['task-a'], { runId: 'task-a-try-53', state: 'done', status: 'completed', step: 'completed' });
  });
});

describe('archives of ended runs', () => {
  it('archives ended runs but the latest try of a step, lists the archive and restores it', async () => {
    await service.fixture('runs', {
      roadmaps: [
        { id: 'rm-ended', projectId: demo.project, status: 'completed', state: 'done' },
        { id: 'rm-live', projectId: demo.project, status: 'running', state: 'running' },
      ],
      taskRuns: [
        { id: 'tr-old', projectId: demo.project, taskId: 'task-a', roadmapRunId: 'rm-ended', createdAt: '2026-01-01T00:00:00.000Z' },
        { id: 'tr-new', projectId: demo.project, taskId: 'task-a', roadmapRunId: 'rm-ended', createdAt: '2026-01-02T00:00:00.000Z' },
      ],
    });
    const archived = await call('POST', `${P}/roadmap-executions/archives`, { olderThanDays: 0 });
    assert.deepEqual([archived.body.roadmaps, archived.body.taskRuns], [1, 1]);
    assert.ok(archived.body.name);
    const listed = await call('GET', `${P}/roadmap-executions/archives`);
    assert.deepEqual(listed.body.data.map((entry) => entry.name), [archived.body.name]);
    assert.deepEqual((await call('GET', `${P}/roadmap-executions`)).body.data.map((run) => run.id), ['rm-live']);
    const again = await call('POST', `${P}/roadmap-executions/archives`, { olderThanDays: 0 });
    assert.deepEqual(again.body, { name: '', roadmaps: 0, taskRuns: 0 });
    const restored = await call('POST', `${P}/roadmap-executions/archives/${encodeURIComponent(archived.body.name)}/restore`);
    assert.deepEqual(restored.body, { roadmaps: 1, taskRuns: 1 });
    assert.equal((await call('POST', `${P}/roadmap-executions/archives/unknown.tar.gz/restore`)).status, 404);
    assert.equal((await call('POST', `${P}/roadmap-executions/archives`, {})).status, 400);
  });
});

describe('what the agent did', () => {
  it('answers the newest entries up to the limit', async () => {
    await service.fixture('agent-activity', {
      projectId: demo.project,
      items: [{ kind: 'review', title: 'Old', createdAt: '2026-01-01T00:00:00.000Z' }, { kind: 'wake', title: 'New', createdAt: '2026-01-03T00:00:00.000Z' }],
    });
    const answer = await call('GET', `/activity/agent?projectId=${demo.project}&limit=1`);
    assert.deepEqual(answer.body.items.map((item) => item.title), ['New']);
    assert.equal((await call('GET', '/activity/agent')).status, 400);
  });
});

describe('plan fixtures', () => {
  it('makes a big plan at once and can page tasks the way a careless service does', async () => {
    await service.fixture('plan', { projectId: demo.project, specifications: [{ title: 'Big', phases: [{ title: 'One', steps: 150 }] }] });
    const page = await call('GET', `/tasks?projectId=${demo.project}&page=2&pageSize=100`);
    assert.deepEqual([page.body.data.length, page.body.total], [50, 150]);
    await service.fixture('task-paging', { projectId: demo.project, mode: 'ignore-page' });
    const ignored = await call('GET', `/tasks?projectId=${demo.project}&page=2&pageSize=100`);
    assert.deepEqual([ignored.body.data[0].title, ignored.body.total], ['Step 1', undefined]);
    await service.fixture('task-paging', { projectId: demo.project, mode: 'bare' });
    assert.equal((await call('GET', `/tasks?projectId=${demo.project}&page=1&pageSize=100`)).body.length, 150);
  });

  it('seeds the demo plan: targets, a loose phase, drafts, runs, tries, suggestions, activity and an archive', async () => {
    await service.fixture('demo-plan', { projectId: demo.project });
    const targets = (await call('GET', `${P}/specifications`)).body;
    assert.deepEqual(targets.map((entry) => entry.status), ['active', 'archived']);
    const tasks = (await call('GET', `/tasks?projectId=${demo.project}&pageSize=100`)).body.data;
    assert.equal(tasks.length, 30);
    assert.deepEqual(new Set(tasks.map((task) => task.status)), new Set(['done', 'in_progress', 'review', 'todo', 'backlog']));
    assert.ok(tasks.some((task) => task.originSessionId && !task.milestoneId));
    const runs = (await call('GET', `${P}/roadmap-executions`)).body.data;
    assert.ok(runs.some((run) => run.targetType === 'milestone'));
    const current = tasks.find((task) => task.title === 'Rank by title first');
    const tries = (await call('GET', `/task-executions/projects/${demo.project}/tasks/${current.id}/runs`)).body.data;
    assert.equal(tries.length, 2);
    assert.ok(tries[1].validationReport.checks.some((check) => check.status === 'failed'));
    const insights = (await call('GET', `${P}/insights`)).body;
    assert.deepEqual(insights.map((entry) => entry.status).sort(), ['pending', 'pending', 'resolved']);
    assert.ok(insights.some((entry) => entry.status === 'pending' && entry.sourceStage === 'note_check' && entry.description));
    assert.equal((await call('GET', `/activity/agent?projectId=${demo.project}`)).body.items.length, 3);
    assert.equal((await call('GET', `${P}/roadmap-executions/archives`)).body.data.length, 1);
  });
});
