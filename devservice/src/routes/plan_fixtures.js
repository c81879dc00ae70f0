import { badRequest } from '../http/errors.js';
import { arrayField, integerField, objectBody, stringField } from '../http/validate.js';
import { addMilestone, addTask, planOf } from '../store/plans.js';
import { addAgentActivity, addInsight, recordsOf, taskStatuses } from '../store/plan_records.js';
import { seedDemoPlan } from '../store/plan_seed.js';

// Test controls of plans: whole plans at once (also thousands of steps), suggestions, what the
// agent did, many tries of one step, archives, the demo plan, and how GET /tasks pages.

const statusCycle = ['todo', 'in_progress', 'done', 'review', 'backlog'];

// What the plan fixture takes beside titles: ids, statuses, times, the "Done when" list, and
// phases with their steps nested in a target (a number of steps makes that many at once).
export function specificationExtras(entry) {
  return {
    ...(entry.id ? { id: String(entry.id) } : {}),
    ...(typeof entry.status === 'string' ? { status: entry.status } : {}),
    ...(typeof entry.createdAt === 'string' ? { createdAt: entry.createdAt } : {}),
    ...(typeof entry.kind === 'string' ? { kind: entry.kind } : {}),
    ...(typeof entry.description === 'string' ? { description: entry.description } : {}),
    ...(Array.isArray(entry.objectives) ? { content: { objectives: entry.objectives.map(String) } } : {}),
  };
}

export function taskExtras(entry) {
  return {
    ...(entry.id ? { id: String(entry.id) } : {}),
    ...(taskStatuses.includes(entry.status) ? { status: entry.status } : {}),
    ...(typeof entry.milestoneId === 'string' ? { milestoneId: entry.milestoneId } : {}),
    ...(typeof entry.createdAt === 'string' ? { createdAt: entry.createdAt } : {}),
  };
}

// A suggestion as the fixtures take it: {id?, title, status?, kind?, description?, summary?,
// sourceStage?, remindAt?}.
export function insightFrom(entry, projectId) {
  return {
    projectId,
    ...(entry.id ? { id: String(entry.id) } : {}),
    title: stringField(entry, 'title', { required: true, maxLength: 500 }),
    status: stringField(entry, 'status', { maxLength: 40 }) ?? 'pending',
    summary: stringField(entry, 'summary', { allowEmpty: true, maxLength: 5000 }) ?? '',
    ...(typeof entry.kind === 'string' ? { kind: entry.kind } : {}),
    ...(typeof entry.description === 'string' ? { description: entry.description } : {}),
    ...(typeof entry.sourceStage === 'string' ? { sourceStage: entry.sourceStage } : {}),
    ...(typeof entry.remindAt === 'string' ? { remindAt: entry.remindAt } : {}),
  };
}

function stepTime(now, index) {
  return new Date(Date.parse(now) + index).toISOString();
}

export function seedSteps(plan, projectId, milestoneId, given, now) {
  if (typeof given === 'number') {
    return Array.from({ length: Math.min(given, 100_000) }, (_, index) => addTask(plan, {
      projectId, milestoneId, title: `Step ${index + 1}`, status: statusCycle[index % statusCycle.length],
    }, stepTime(now, index)));
  }
  return (Array.isArray(given) ? given : []).map((entry, index) => {
    if (typeof entry?.title !== 'string') throw badRequest('steps need a title');
    return addTask(plan, { projectId, milestoneId, title: entry.title, originSessionId: entry.originSessionId ?? null, ...taskExtras(entry) }, stepTime(now, index));
  });
}

export function seedPhases(plan, projectId, specificationId, phases, now) {
  return (Array.isArray(phases) ? phases : []).map((entry, index) => {
    if (typeof entry?.title !== 'string') throw badRequest('phases need a title');
    const milestone = addMilestone(plan, {
      projectId, specificationId, title: entry.title, order: Number.isSafeInteger(entry.order) ? entry.order : index + 1,
      ...(entry.id ? { id: String(entry.id) } : {}),
    }, now);
    seedSteps(plan, projectId, milestone.id, entry.steps, now);
    return milestone;
  });
}

function objects(input, key, maxItems = 100_000) {
  return (arrayField(input, key, { maxItems }) ?? []).map((entry, index) => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`${key}[${index}] must be an object`);
    return entry;
  });
}

export function planFixtureRoutes(svc) {
  const { state, clock, events } = svc;

  function projectNamed(input) {
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    const project = state.projects.get(projectId);
    if (!project) throw badRequest(`Unknown project ${projectId}`);
    return project;
  }

  const audienceOf = (project) => (project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId });

  // {projectId, insights: [suggestion and generatedAt?], live?}: live ones are announced.
  function insights(body) {
    const input = objectBody(body);
    const project = projectNamed(input);
    const records = recordsOf(state, project.id);
    const added = objects(input, 'insights', 1000).map((entry) => addInsight(records, insightFrom(entry, project.id),
      stringField(entry, 'generatedAt', { maxLength: 40 }) ?? clock.iso()));
    if (input.live === true) {
      for (const insight of added) {
        events.publish({ type: 'insight:created', scope: { projectId: project.id }, data: { projectId: project.id, insightId: insight.id }, audience: audienceOf(project) });
      }
    }
    return { body: { ids: added.map((entry) => entry.id) } };
  }

  // {projectId, items: [{kind, title, detail?, targetName?, createdAt?, threadId?, taskId?, runId?}]}
  function agentActivity(body) {
    const input = objectBody(body);
    const project = projectNamed(input);
    const records = recordsOf(state, project.id);
    const added = objects(input, 'items', 1000).map((entry) => addAgentActivity(records, {
      projectId: project.id,
      kind: stringField(entry, 'kind', { required: true, maxLength: 20 }),
      title: stringField(entry, 'title', { required: true, maxLength: 500 }),
      ...Object.fromEntries(['detail', 'targetName', 'threadId', 'taskId', 'runId']
        .map((key) => [key, stringField(entry, key, { maxLength: 500 }) ?? null])),
    }, stringField(entry, 'createdAt', { maxLength: 40 }) ?? clock.iso()));
    return { body: { ids: added.map((entry) => entry.id) } };
  }

  // {projectId, taskId, count, state?}: that many ended tries of one step, one minute apart.
  function taskTries(body) {
    const input = objectBody(body);
    const project = projectNamed(input);
    const taskId = stringField(input, 'taskId', { required: true, maxLength: 200 });
    const count = integerField(input, 'count', { min: 1, max: 1000, required: true });
    const start = Date.parse(clock.iso()) - count * 60_000;
    const ids = [];
    for (let index = 0; index < count; index += 1) {
      const id = `${taskId}-try-${index + 1}`;
      state.taskRuns.set(id, {
        id, projectId: project.id, teamId: project.teamId, roadmapTaskId: taskId, events: [], needsReview: false,
        state: stringField(input, 'state', { maxLength: 40 }) ?? 'done', status: 'completed', step: 'completed',
        createdAt: new Date(start + index * 60_000).toISOString(),
      });
      ids.push(id);
    }
    return { body: { ids } };
  }

  // {projectId, archives: [{name, createdAt?, sizeBytes?}]}
  function archives(body) {
    const input = objectBody(body);
    const project = projectNamed(input);
    const records = recordsOf(state, project.id);
    for (const entry of objects(input, 'archives', 1000)) {
      records.archives.push({
        name: stringField(entry, 'name', { required: true, maxLength: 200 }),
        createdAt: stringField(entry, 'createdAt', { maxLength: 40 }) ?? clock.iso(),
        sizeBytes: integerField(entry, 'sizeBytes') ?? 1024,
        roadmaps: [], taskRuns: [],
      });
    }
    return { body: { archives: records.archives.length } };
  }

  // {projectId, mode: "ignore-page" | "bare" | null}
  function taskPaging(body) {
    const input = objectBody(body);
    const project = projectNamed(input);
    const mode = input.mode ?? null;
    if (mode !== null && mode !== 'ignore-page' && mode !== 'bare') throw badRequest('mode must be "ignore-page", "bare" or null');
    planOf(state, project.id).taskPaging = mode;
    return { body: { ok: true } };
  }

  function demoPlan(body) {
    const project = projectNamed(objectBody(body));
    seedDemoPlan(state, project, clock.iso());
    return { body: { ok: true } };
  }

  const post = (path, handler) => ({ method: 'POST', path: `/__fixture/${path}`, handler: ({ body }) => handler(body) });
  return [
    post('insights', insights),
    post('agent-activity', agentActivity),
    post('task-tries', taskTries),
    post('archives', archives),
    post('task-paging', taskPaging),
    post('demo-plan', demoPlan),
  ];
}
