import { badRequest } from '../http/errors.js';
import { arrayField, booleanField, integerField, objectBody, stringField } from '../http/validate.js';

const maxEvents = 10_000;
const text = (input, key) => stringField(input, key, { maxLength: 500 });

function seededEvents(input, now) {
  const count = integerField(input, 'eventCount', { max: maxEvents }) ?? 0;
  return Array.from({ length: count }, (_, index) => ({ sequence: index + 1, type: 'progress', data: { step: index + 1 }, createdAt: now }));
}

function seededTaskRunEvents(input, now) {
  const count = integerField(input, 'eventCount', { max: maxEvents }) ?? 0;
  return Array.from({ length: count }, (_, index) => ({ sequence: index + 1, eventType: 'progress', metadata: { step: index + 1 }, timestamp: now }));
}

// Parts of a full run record a test may give as they are: TODOs, reports, escalations, approvals,
// budgets, the task snapshot, evidence, a roadmap's task scope and decisions, usage.
const recordFields = [
  'todos', 'todoItems', 'reports', 'pendingEscalation', 'escalation', 'currentEscalation', 'escalationId', 'pendingApprovals',
  'shellApprovals', 'budget', 'budgetView', 'taskSnapshot', 'evidence', 'taskScope', 'decisions', 'researchSessionId', 'runOrigin',
  'latestDiagnostic', 'validationReport', 'reviewNotes', 'usage', 'pauseRequested',
  'pace', 'specificationId', 'currentTaskId', 'roadmapRunId', 'remediationAttempts', 'completionVerifications',
];

function recordOf(input) {
  return Object.fromEntries(recordFields.filter((field) => input[field] !== undefined).map((field) => [field, structuredClone(input[field])]));
}

function runFields(input) {
  return {
    status: text(input, 'status') ?? 'running',
    state: text(input, 'state') ?? 'running',
    step: text(input, 'step'),
    waitingReason: text(input, 'waitingReason'),
    waitingDeadlineAt: text(input, 'waitingDeadlineAt'),
    needsReview: booleanField(input, 'needsReview') ?? false,
  };
}

// Test controls: POST /__fixture/runs {roadmaps, taskRuns} adds or replaces runs by id.
export function executionFixtureRoutes(svc) {
  const { state, clock } = svc;

  function project(input, index, key) {
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    const found = state.projects.get(projectId);
    if (!found) throw badRequest(`${key}[${index}]: unknown project ${projectId}`);
    return found;
  }

  function entries(input, key) {
    return (arrayField(input, key) ?? []).map((entry, index) => {
      if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`${key}[${index}] must be an object`);
      return [entry, index];
    });
  }

  function seedRuns(body) {
    const input = objectBody(body);
    const now = clock.iso();
    const roadmaps = entries(input, 'roadmaps').map(([entry, index]) => {
      const owner = project(entry, index, 'roadmaps');
      const id = stringField(entry, 'id', { required: true, maxLength: 200 });
      state.roadmapRuns.set(id, {
        id,
        projectId: owner.id,
        teamId: owner.teamId,
        name: text(entry, 'name') ?? id,
        ...runFields(entry),
        originSessionId: text(entry, 'originSessionId'),
        targetType: text(entry, 'targetType') ?? 'specification',
        targetId: text(entry, 'targetId') ?? 'spec-1',
        completedAt: text(entry, 'completedAt'),
        updatedAt: text(entry, 'updatedAt') ?? now,
        taskCount: integerField(entry, 'taskCount') ?? 1,
        incompleteCount: integerField(entry, 'incompleteCount') ?? 0,
        currentPosition: integerField(entry, 'currentPosition') ?? 0,
        currentTaskTitle: text(entry, 'currentTaskTitle'),
        createdAt: text(entry, 'createdAt') ?? now,
        ...recordOf(entry),
        events: seededEvents(entry, now),
      });
      return id;
    });
    const taskRuns = entries(input, 'taskRuns').map(([entry, index]) => {
      const owner = project(entry, index, 'taskRuns');
      const id = stringField(entry, 'id', { required: true, maxLength: 200 });
      state.taskRuns.set(id, {
        id,
        projectId: owner.id,
        teamId: owner.teamId,
        roadmapTaskId: stringField(entry, 'taskId', { required: true, maxLength: 200 }),
        taskTitle: text(entry, 'taskTitle') ?? '',
        sessionId: text(entry, 'sessionId'),
        ...runFields(entry),
        createdAt: text(entry, 'createdAt') ?? now,
        ...recordOf(entry),
        events: seededTaskRunEvents(entry, now),
      });
      return id;
    });
    return { body: { roadmaps, taskRuns } };
  }

  // POST /__fixture/thread-status {sessionId, status}: what GET /chat/sessions/{id} reports as `status`.
  function threadStatus(body) {
    const input = objectBody(body);
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    const thread = state.threads.get(sessionId);
    if (!thread) throw badRequest(`Unknown thread ${sessionId}`);
    thread.status = text(input, 'status');
    return { body: { ok: true } };
  }

  return [
    { method: 'POST', path: '/__fixture/runs', handler: ({ body }) => seedRuns(body) },
    { method: 'POST', path: '/__fixture/thread-status', handler: ({ body }) => threadStatus(body) },
  ];
}
