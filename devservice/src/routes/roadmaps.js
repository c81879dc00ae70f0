import { badRequest, conflict, notFound } from '../http/errors.js';
import { arrayField, enumField, objectBody, objectField, queryInteger, stringField, stringListField } from '../http/validate.js';
import { newId } from '../ids.js';
import { publicRoadmapRun, runsOfProject } from '../store/executions.js';
import { planOf } from '../store/plans.js';
import { visibleProject } from '../store/projects.js';
import { runAudience } from '../store/task_runs.js';
import { threadScope } from '../store/threads.js';

const targetTypes = ['specification', 'milestone', 'task', 'list'];
const budgetFields = ['costUsd', 'activeMinutes', 'modelCalls'];
const controlMoves = {
  pause: { from: ['queued', 'running'], to: 'paused', state: 'waiting' },
  resume: { from: ['paused', 'blocked'], to: 'running', state: 'running' },
  continue: { from: ['paused', 'blocked'], to: 'running', state: 'running' },
  stop: { from: ['queued', 'running', 'paused', 'blocked'], to: 'stopped', state: 'cancelled' },
  cancel: { from: ['queued', 'running', 'paused', 'blocked'], to: 'cancelled', state: 'cancelled' },
};

function budgetOf(input, key) {
  const given = objectField(input, key);
  if (!given) return undefined;
  const budget = {};
  for (const field of budgetFields) {
    const value = given[field];
    if (value === undefined) continue;
    if (value !== null && (typeof value !== 'number' || !Number.isFinite(value) || value < 0)) {
      throw badRequest(`${key}.${field} must be a number of at least 0, or null`);
    }
    budget[field] = value;
  }
  return budget;
}

// Roadmap runs of a project: listing, launching, controls, renaming, editing their tasks, messages
// and their thread; every change is announced as a `roadmap-execution` update.
export function roadmapRoutes(svc) {
  const { state, clock, threads } = svc;

  function runOf(params, scope) {
    visibleProject(state, params.projectId, scope);
    const run = state.roadmapRuns.get(params.runId);
    if (!run || run.projectId !== params.projectId) throw notFound('Roadmap execution not found');
    return run;
  }

  function tasksOfTarget(projectId, targetType, targetId, taskIds) {
    const plan = planOf(state, projectId);
    const task = (id) => {
      const found = plan.tasks.find((candidate) => candidate.id === id);
      if (!found) throw badRequest(`The task ${id} does not exist.`);
      return found;
    };
    if (targetType === 'list') return taskIds.map(task);
    if (targetType === 'task') return [task(targetId)];
    if (targetType === 'milestone') {
      if (!plan.milestones.some((milestone) => milestone.id === targetId)) throw badRequest(`The milestone ${targetId} does not exist.`);
      return plan.tasks.filter((candidate) => candidate.milestoneId === targetId);
    }
    if (!plan.specifications.some((specification) => specification.id === targetId)) throw badRequest(`The specification ${targetId} does not exist.`);
    const milestones = new Set(plan.milestones.filter((milestone) => milestone.specificationId === targetId).map((milestone) => milestone.id));
    return plan.tasks.filter((candidate) => milestones.has(candidate.milestoneId));
  }

  // Publishes one update: the changed fields, the new status, and the stored event.
  function announce(run, eventType, delta, metadata = {}) {
    const sequence = (run.events.at(-1)?.sequence ?? 0) + 1;
    const event = { id: newId('rmevt'), sequence, type: eventType, createdAt: clock.iso(), metadata };
    run.events.push(event);
    run.updatedAt = event.createdAt;
    svc.events.publish({
      type: 'roadmap-execution',
      scope: { projectId: run.projectId },
      data: {
        projectId: run.projectId, runId: run.id, sequence, delta, status: run.status, eventId: event.id, eventType,
        createdAt: event.createdAt, metadata,
      },
      audience: runAudience(state, run),
    });
  }

  function launch({ params, body, scope }) {
    const project = visibleProject(state, params.projectId, scope);
    const input = objectBody(body);
    const targetType = enumField(input, 'targetType', targetTypes, { required: true });
    const taskIds = targetType === 'list' ? stringListField(input, 'taskIds', { required: true, maxItems: 500 }) : undefined;
    const targetId = targetType === 'list' ? null : stringField(input, 'targetId', { required: true, maxLength: 200 });
    const tasks = tasksOfTarget(project.id, targetType, targetId, taskIds ?? []);
    const name = stringField(input, 'name', { maxLength: 120 });
    const budget = budgetOf(input, 'budget');
    const runBudget = budgetOf(input, 'runBudget');
    const now = clock.iso();
    const run = {
      id: newId('roadmap'), projectId: project.id, teamId: project.teamId, name: name ?? tasks[0]?.title ?? 'Roadmap',
      status: 'queued', state: 'queued', targetType, targetId, originSessionId: stringField(input, 'originSessionId', { maxLength: 200 }) ?? null,
      taskCount: tasks.length, incompleteCount: 0, currentPosition: 0, currentTaskTitle: tasks[0]?.title ?? null,
      taskScope: tasks.map((task) => ({ taskId: task.id, title: task.title ?? '', childRunId: null })),
      budgetView: { limits: budget ?? {}, spent: {} }, runBudget: runBudget ?? null, decisions: [], createdAt: now, updatedAt: now, events: [],
    };
    state.roadmapRuns.set(run.id, run);
    announce(run, 'roadmap.created', { status: 'queued' });
    return { status: 201, body: publicRoadmapRun(run) };
  }

  function control({ params, body, scope }) {
    const run = runOf(params, scope);
    const input = objectBody(body);
    const action = stringField(input, 'action', { required: true, maxLength: 100 });
    const move = controlMoves[action];
    if (!move) throw badRequest(`The action ${action} is not known.`);
    stringField(input, 'resolution', { maxLength: 10_000 });
    stringField(input, 'resolutionNote', { maxLength: 10_000 });
    enumField(input, 'budget', ['extend', 'renew']);
    if (!move.from.includes(run.status)) throw badRequest(`The action ${action} is not possible while the roadmap is ${run.status}.`);
    run.status = move.to;
    run.state = move.state;
    announce(run, `roadmap.${move.to}`, { status: move.to, state: move.state }, { action });
    return { body: publicRoadmapRun(run) };
  }

  // The first position whose task may still change: none once failed, all once completed.
  function firstChangeable(run) {
    if (run.status === 'failed') return Infinity;
    if (run.status === 'completed') return run.taskScope.length;
    const position = run.currentPosition ?? 0;
    return run.status === 'running' || run.taskScope[position]?.childRunId ? position + 1 : position;
  }

  function editItems({ params, body, scope }) {
    const run = runOf(params, scope);
    const input = objectBody(body);
    const action = enumField(input, 'action', ['reorder', 'remove', 'add'], { required: true });
    const first = firstChangeable(run);
    const changeable = (taskId) => {
      const index = run.taskScope.findIndex((item) => item.taskId === taskId);
      if (index < 0) throw badRequest(`The task ${taskId} is not in this roadmap.`);
      if (index < first) throw conflict(`The task ${taskId} can no longer be changed.`, 'task_unchangeable');
      return index;
    };
    if (action === 'remove') {
      run.taskScope.splice(changeable(stringField(input, 'taskId', { required: true, maxLength: 200 })), 1);
    } else if (action === 'reorder') {
      const taskIds = stringListField(input, 'taskIds', { required: true, maxItems: 500 });
      const fixed = run.taskScope.slice(0, Math.min(first, run.taskScope.length));
      const rest = run.taskScope.slice(fixed.length);
      if (taskIds.length !== rest.length || !taskIds.every((id) => rest.some((item) => item.taskId === id))) {
        for (const id of taskIds) changeable(id);
        throw badRequest('taskIds must list every task that can still change, once each.');
      }
      run.taskScope = [...fixed, ...taskIds.map((id) => rest.find((item) => item.taskId === id))];
    } else {
      const plan = planOf(state, run.projectId);
      for (const id of stringListField(input, 'taskIds', { required: true, maxItems: 500 })) {
        const task = plan.tasks.find((candidate) => candidate.id === id);
        if (!task) throw badRequest(`The task ${id} does not exist.`);
        run.taskScope.push({ taskId: task.id, title: task.title ?? '', childRunId: null });
      }
    }
    run.taskCount = run.taskScope.length;
    announce(run, 'roadmap.items_changed', { taskScope: run.taskScope, taskCount: run.taskCount });
    return { body: publicRoadmapRun(run) };
  }

  function rename({ params, body, scope }) {
    const run = runOf(params, scope);
    run.name = stringField(objectBody(body), 'name', { required: true, maxLength: 120 });
    announce(run, 'roadmap.renamed', { name: run.name });
    return { body: { ok: true } };
  }

  function message({ params, body, scope }) {
    const run = runOf(params, scope);
    run.messages = [...(run.messages ?? []), stringField(objectBody(body), 'text', { required: true, maxLength: 100_000 })];
    return { body: { ok: true } };
  }

  function thread({ params, scope }) {
    const run = runOf(params, scope);
    let shown = run.threadId ? state.threads.get(run.threadId) : null;
    if (!shown) {
      shown = threads.create({ id: newId('thread'), projectId: run.projectId, teamId: run.teamId, ownerId: scope.userId, title: run.name, metadata: { roadmapId: run.id } });
      run.threadId = shown.id;
    }
    return { body: { id: shown.id, title: shown.title, projectId: shown.projectId, scope: threadScope(shown) } };
  }

  function list({ params, query, scope }) {
    visibleProject(state, params.projectId, scope);
    const origin = query.get('originSessionId');
    const limit = queryInteger(query, 'limit', { min: 1, max: 200, fallback: 200 });
    const runs = runsOfProject(state.roadmapRuns, params.projectId)
      .filter((run) => !origin || run.originSessionId === origin)
      .sort((a, b) => String(b.createdAt ?? b.updatedAt).localeCompare(String(a.createdAt ?? a.updatedAt)))
      .slice(0, limit);
    return { body: { data: runs.map(publicRoadmapRun) } };
  }

  const base = '/projects/:projectId/roadmap-executions';
  const route = (method, path, handler) => ({ method, path: base + path, access: 'session', handler });
  return [
    route('GET', '', list),
    route('POST', '', launch),
    route('POST', '/:runId/control', control),
    route('PATCH', '/:runId', rename),
    route('PATCH', '/:runId/items', editItems),
    route('POST', '/:runId/messages', message),
    route('POST', '/:runId/thread', thread),
  ];
}

// Test controls: live roadmap updates exactly as given (gaps, repeats, missing deltas), and the
// next event pages' cursors.
export function roadmapFixtureRoutes(svc) {
  const { state, clock } = svc;

  function updates(body) {
    const input = objectBody(body);
    const runId = stringField(input, 'runId', { required: true, maxLength: 200 });
    const run = state.roadmapRuns.get(runId);
    if (!run) throw badRequest(`Unknown roadmap run ${runId}`);
    const given = arrayField(input, 'updates', { required: true, maxItems: 1000 });
    for (const update of given) {
      if (update === null || typeof update !== 'object' || Array.isArray(update)) throw badRequest('Each update must be an object');
      svc.events.publish({
        type: 'roadmap-execution',
        scope: { projectId: run.projectId },
        data: { projectId: run.projectId, runId, createdAt: clock.iso(), ...update },
        audience: runAudience(state, run),
      });
      if (update.store === true && Number.isSafeInteger(update.sequence)) {
        run.events.push({ id: update.eventId ?? newId('rmevt'), sequence: update.sequence, type: update.eventType ?? 'update', createdAt: clock.iso(), metadata: update.metadata ?? {} });
        run.events.sort((a, b) => a.sequence - b.sequence);
      }
    }
    return { body: { published: given.length } };
  }

  function cursors(body) {
    const input = objectBody(body);
    const runId = stringField(input, 'runId', { required: true, maxLength: 200 });
    const next = arrayField(input, 'nextCursors', { required: true, maxItems: 1000 });
    if (!next.every((cursor) => cursor === null || Number.isSafeInteger(cursor))) throw badRequest('nextCursors must hold integers or null');
    state.roadmapEventCursors.set(runId, [...next]);
    return { body: { ok: true } };
  }

  return [
    { method: 'POST', path: '/__fixture/roadmap-updates', handler: ({ body }) => updates(body) },
    { method: 'POST', path: '/__fixture/roadmap-event-cursors', handler: ({ body }) => cursors(body) },
  ];
}
