import { badRequest } from '../http/errors.js';
import { arrayField, booleanField, objectBody, objectField, stringField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';
import { runAudience } from '../store/task_runs.js';

// The agent jobs of a project that wait for a model or run: a snapshot read, and `execution:queue`
// snapshots and updates on the realtime channel.

const activeStatuses = new Set(['queued', 'running']);

function queueOf(state, projectId) {
  let queue = state.executionQueues.get(projectId);
  if (!queue) {
    queue = new Map();
    state.executionQueues.set(projectId, queue);
  }
  return queue;
}

function itemOf(entry, index) {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`items[${index}] must be an object`);
  stringField(entry, 'executionId', { required: true, maxLength: 200 });
  stringField(entry, 'status', { required: true, maxLength: 40 });
  return { ...entry };
}

function store(queue, item) {
  if (activeStatuses.has(item.status)) queue.set(item.executionId, item);
  else queue.delete(item.executionId);
}

export function executionQueueRoutes(svc) {
  const { state, clock } = svc;

  function snapshot({ params, scope }) {
    visibleProject(state, params.projectId, scope);
    return { body: { items: [...queueOf(state, params.projectId).values()], snapshotAt: clock.iso() } };
  }

  return [{ method: 'GET', path: '/projects/:projectId/execution-queue', access: 'session', handler: snapshot }];
}

// Test control: POST /__fixture/queue {projectId, items?, publish?, update?, updates?}. `items`
// replaces the stored queue (published as a snapshot with `publish`); each of `updates` (or the one
// `update`) is stored and published exactly as given.
export function executionQueueFixtureRoutes(svc) {
  const { state } = svc;

  function publish(project, data) {
    svc.events.publish({ type: 'execution:queue', scope: { projectId: project.id }, data: { projectId: project.id, ...data }, audience: runAudience(state, { projectId: project.id }) });
  }

  function queueFixture({ body }) {
    const input = objectBody(body);
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    const project = state.projects.get(projectId);
    if (!project) throw badRequest(`Unknown project ${projectId}`);
    const queue = queueOf(state, projectId);
    const items = arrayField(input, 'items', { maxItems: 1000 });
    if (items) {
      queue.clear();
      for (const item of items.map(itemOf)) store(queue, item);
      if (booleanField(input, 'publish')) publish(project, { kind: 'snapshot', items: [...queue.values()] });
    }
    const one = objectField(input, 'update');
    const updates = [...(arrayField(input, 'updates', { maxItems: 1000 }) ?? []), ...(one ? [one] : [])].map(itemOf);
    for (const item of updates) {
      store(queue, item);
      publish(project, { kind: 'update', item });
    }
    return { body: { items: [...queue.values()] } };
  }

  return [{ method: 'POST', path: '/__fixture/queue', handler: queueFixture }];
}
