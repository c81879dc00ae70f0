import { badRequest, notFound } from '../http/errors.js';
import { objectBody, objectField, stringField } from '../http/validate.js';
import { visibleRun } from './task_runs.js';

// What a task run did beyond its plan: its debug record (phases, TODOs, model usage, tools) and
// the files and notes it changed, with a diff per file. A test may give both; otherwise the debug
// record is read from the run's own events and the change list is empty.

const ended = new Set(['completed', 'succeeded', 'failed', 'cancelled', 'canceled']);

function todosOf(run) {
  return run.todos ?? run.todoItems ?? [];
}

// Phases from the run's status events: each lasts until the next one starts.
function phasesOf(run) {
  const moves = run.events.filter((event) => event.eventType.startsWith('run.') && typeof event.metadata?.to === 'string');
  return moves.map((event, index) => ({
    step: event.metadata.to,
    startedAt: event.timestamp,
    endedAt: moves[index + 1]?.timestamp ?? (ended.has(event.metadata.to) ? event.timestamp : null),
  }));
}

function debugOf(run) {
  const first = run.events[0];
  const last = run.events[run.events.length - 1];
  return {
    startedAt: run.startedAt ?? run.createdAt ?? first?.timestamp ?? null,
    endedAt: run.endedAt ?? run.completedAt ?? (ended.has(String(run.status)) ? last?.timestamp ?? null : null),
    eventCount: run.events.length,
    phases: phasesOf(run),
    todos: todosOf(run).map((todo, position) => ({
      todoId: todo.id, position, title: todo.title ?? '', status: todo.status ?? 'pending', attempts: todo.attempts ?? 0,
      startedAt: todo.startedAt ?? null, endedAt: todo.endedAt ?? null,
    })),
    usageByRole: [],
    tools: [],
  };
}

const noChanges = { available: true, reason: null, source: 'live', stacks: [], files: [], notes: [] };

export function runInspectionRoutes(svc) {
  const { state } = svc;

  const runOf = ({ params, scope }) => visibleRun(state, params.runId, scope);

  const inspection = (run) => state.runInspections.get(run.id) ?? {};

  function diff(ctx) {
    const run = runOf(ctx);
    const path = stringField({ path: ctx.query.get('path') ?? undefined }, 'path', { required: true, maxLength: 4096, trim: false });
    const { changes = noChanges, diffs = {} } = inspection(run);
    if (!(changes.files ?? []).some((file) => file.path === path)) throw notFound('This file is not among the run\'s changes');
    return { body: { diff: Object.hasOwn(diffs, path) ? diffs[path] : '' } };
  }

  const get = (suffix, handler) => ({ method: 'GET', path: `/task-executions/:runId${suffix}`, access: 'session', handler });
  return [
    get('/debug', (ctx) => {
      const run = runOf(ctx);
      return { body: inspection(run).debug ?? debugOf(run) };
    }),
    get('/changes', (ctx) => ({ body: inspection(runOf(ctx)).changes ?? noChanges })),
    get('/changes/diff', diff),
  ];
}

const fileStatuses = new Set(['added', 'modified', 'deleted', 'renamed']);

function checkedChanges(changes) {
  const files = changes.files ?? [];
  if (!Array.isArray(files)) throw badRequest('changes.files must be a list');
  files.forEach((file, index) => {
    if (file === null || typeof file !== 'object' || typeof file.path !== 'string' || file.path === '') throw badRequest(`changes.files[${index}] needs a path`);
    if (!fileStatuses.has(file.status)) throw badRequest(`changes.files[${index}].status must be added, modified, deleted or renamed`);
  });
  return changes;
}

function checkedDiffs(diffs) {
  for (const [path, text] of Object.entries(diffs)) if (typeof text !== 'string') throw badRequest(`diffs["${path}"] must be a string`);
  return diffs;
}

// Test controls: `run-debug` {runId, record} and `run-changes` {runId, changes, diffs}.
export function runInspectionFixtureRoutes(svc) {
  const { state } = svc;

  function runNamed(input) {
    const runId = stringField(input, 'runId', { required: true, maxLength: 200 });
    if (!state.taskRuns.has(runId)) throw badRequest(`Unknown task run ${runId}`);
    return runId;
  }

  function keep(runId, part) {
    state.runInspections.set(runId, { ...(state.runInspections.get(runId) ?? {}), ...part });
    return { body: { ok: true } };
  }

  return [
    {
      method: 'POST',
      path: '/__fixture/run-debug',
      handler: ({ body }) => {
        const input = objectBody(body);
        return keep(runNamed(input), { debug: objectField(input, 'record', { required: true }) });
      },
    },
    {
      method: 'POST',
      path: '/__fixture/run-changes',
      // Room for a diff of tens of thousands of lines.
      bodyLimit: 8 * 1024 * 1024,
      handler: ({ body }) => {
        const input = objectBody(body);
        const runId = runNamed(input);
        return keep(runId, { changes: checkedChanges(objectField(input, 'changes', { required: true })), diffs: checkedDiffs(objectField(input, 'diffs') ?? {}) });
      },
    },
  ];
}
