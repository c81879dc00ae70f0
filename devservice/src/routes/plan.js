import { badRequest, conflict, notFound } from '../http/errors.js';
import { enumField, integerField, objectBody, queryInteger, stringField } from '../http/validate.js';
import { publicTaskRun } from '../store/executions.js';
import { addMilestone, planOf } from '../store/plans.js';
import { visibleProject } from '../store/projects.js';
import {
  archiveEnded, canHop, findTask, latestStates, publicArchive, recordsOf, restoreArchive, taskStatuses, triesOf,
} from '../store/plan_records.js';

// Editing a project's plan (targets, phases, steps and the status hops of a step), its
// suggestions, the tries of a step, the archives of ended runs and what the agent did on its own.

const triesLimit = 50;
const insightStatuses = ['pending', 'snoozed', 'resolved', 'cancelled'];

function audienceOf(project) {
  return project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
}

function textPatch(input, fields) {
  const patch = {};
  for (const [key, options] of Object.entries(fields)) {
    if (!(key in input)) continue;
    patch[key] = stringField(input, key, options) ?? (options.allowEmpty ? '' : undefined);
  }
  return patch;
}

export function planRoutes(svc) {
  const { state, clock, events } = svc;
  const project = (id, scope) => visibleProject(state, id, scope);
  const publish = (owner, type, data) => events.publish({ type, scope: { projectId: owner.id }, data: { projectId: owner.id, ...data }, audience: audienceOf(owner) });

  function specificationOf(params, scope) {
    const owner = project(params.projectId, scope);
    const specification = planOf(state, owner.id).specifications.find((entry) => entry.id === params.specId);
    if (!specification) throw notFound('Specification not found');
    return { owner, specification };
  }

  function visibleTask(taskId, scope) {
    const found = findTask(state, taskId);
    if (!found) throw notFound('Task not found');
    return { ...found, owner: project(found.projectId, scope) };
  }

  function changeSpecification({ params, body, scope }) {
    const { owner, specification } = specificationOf(params, scope);
    const input = objectBody(body);
    const patch = textPatch(input, {
      title: { required: true, maxLength: 500 },
      description: { allowEmpty: true, maxLength: 20_000, trim: false },
      status: { required: true, maxLength: 50 },
    });
    if ('content' in input) {
      if (input.content === null || typeof input.content !== 'object' || Array.isArray(input.content)) throw badRequest('content must be an object');
      const objectives = input.content.objectives;
      if (objectives !== undefined && !(Array.isArray(objectives) && objectives.every((entry) => typeof entry === 'string'))) {
        throw badRequest('content.objectives must be a list of texts');
      }
      patch.content = input.content;
    }
    Object.assign(specification, patch, { updatedAt: clock.iso() });
    publish(owner, 'entity:updated', { entityType: 'specification', entityId: specification.id });
    return { body: specification };
  }

  function createPhase({ params, body, scope }) {
    const { owner, specification } = specificationOf(params, scope);
    const input = objectBody(body);
    const milestone = addMilestone(planOf(state, owner.id), {
      projectId: owner.id,
      specificationId: specification.id,
      title: stringField(input, 'title', { required: true, maxLength: 500 }),
      description: stringField(input, 'description', { allowEmpty: true, maxLength: 20_000 }) ?? '',
      order: integerField(input, 'order', { min: 0, max: 1_000_000 }) ?? 1,
    }, clock.iso());
    publish(owner, 'entity:updated', { entityType: 'milestone', entityId: milestone.id });
    return { status: 201, body: milestone };
  }

  function changePhase({ params, body, scope }) {
    const { owner, specification } = specificationOf(params, scope);
    const milestone = planOf(state, owner.id).milestones.find((entry) => entry.id === params.milestoneId && entry.specificationId === specification.id);
    if (!milestone) throw notFound('Milestone not found');
    const input = objectBody(body);
    const patch = textPatch(input, { title: { required: true, maxLength: 500 }, description: { allowEmpty: true, maxLength: 20_000 } });
    if ('order' in input) patch.order = integerField(input, 'order', { min: 0, max: 1_000_000 });
    Object.assign(milestone, patch, { updatedAt: clock.iso() });
    publish(owner, 'entity:updated', { entityType: 'milestone', entityId: milestone.id });
    return { body: milestone };
  }

  function changeTask({ params, body, scope }) {
    const { owner, plan, task } = visibleTask(params.taskId, scope);
    const input = objectBody(body);
    const patch = textPatch(input, { title: { required: true, maxLength: 300 }, description: { allowEmpty: true, maxLength: 20_000, trim: false } });
    if ('milestoneId' in input) {
      const milestoneId = input.milestoneId === null ? null : stringField(input, 'milestoneId', { required: true, maxLength: 200 });
      if (milestoneId && !plan.milestones.some((entry) => entry.id === milestoneId)) throw badRequest(`The project has no milestone ${milestoneId}`);
      patch.milestoneId = milestoneId;
    }
    if ('status' in input) throw badRequest('Change the status through PATCH /tasks/{id}/status');
    Object.assign(task, patch, { updatedAt: clock.iso() });
    publish(owner, 'task:updated', { task });
    publish(owner, 'entity:updated', { entityType: 'task', entityId: task.id });
    return { body: task };
  }

  function changeStatus({ params, body, scope }) {
    const { owner, task } = visibleTask(params.taskId, scope);
    const to = enumField(objectBody(body), 'status', taskStatuses, { required: true });
    const from = task.status;
    if (!canHop(from, to)) throw conflict(`A step cannot go from ${from} to ${to} in one change`, 'invalid_transition');
    const at = clock.iso();
    task.status = to;
    task.updatedAt = at;
    task.transitions = [...(task.transitions ?? []), { from, to, at }];
    publish(owner, 'task:status_changed', { taskId: task.id, from, to });
    publish(owner, 'entity:updated', { entityType: 'task', entityId: task.id });
    return { body: task };
  }

  function insightOf(params, scope) {
    const owner = project(params.projectId, scope);
    const insight = recordsOf(state, owner.id).insights.find((entry) => entry.id === params.insightId);
    if (!insight) throw notFound('Insight not found');
    return { owner, insight };
  }

  function changeInsight({ params, body, scope }) {
    const { owner, insight } = insightOf(params, scope);
    const input = objectBody(body);
    const status = enumField(input, 'status', insightStatuses);
    if (status) insight.status = status;
    if ('remindAt' in input) {
      const remindAt = input.remindAt === null ? null : stringField(input, 'remindAt', { required: true, maxLength: 40 });
      if (remindAt && Number.isNaN(Date.parse(remindAt))) throw badRequest('remindAt must be an ISO time');
      insight.remindAt = remindAt;
    }
    publish(owner, 'insight:updated', { insightId: insight.id });
    return { body: insight };
  }

  function talkAboutInsight({ params, scope }) {
    const { owner, insight } = insightOf(params, scope);
    const thread = svc.threads.create({ projectId: owner.id, teamId: owner.teamId ?? null, ownerId: scope.userId, title: insight.title ?? 'Suggestion', metadata: { insightId: insight.id } });
    insight.sessionId = thread.id;
    publish(owner, 'insight:updated', { insightId: insight.id });
    return { body: { insight, session: { id: thread.id } } };
  }

  function tries({ params, query, scope }) {
    const owner = project(params.projectId, scope);
    const limit = queryInteger(query, 'limit', { min: 1, max: triesLimit, fallback: triesLimit });
    const offset = queryInteger(query, 'offset', { min: 0, fallback: 0 });
    const all = triesOf(state, owner.id, params.taskId);
    const page = all.slice(offset, offset + limit).map((run) => ({ ...publicTaskRun(run), runId: run.id }));
    return { body: { data: page, hasMore: offset + page.length < all.length } };
  }

  function archive({ params, body, scope }) {
    const owner = project(params.projectId, scope);
    const olderThanDays = integerField(objectBody(body), 'olderThanDays', { min: 0, max: 36_500, required: true });
    const result = archiveEnded(state, owner.id, olderThanDays, clock.iso());
    if (result.name) publish(owner, 'roadmap-execution', { action: 'archived' });
    return { body: result };
  }

  function restore({ params, scope }) {
    const owner = project(params.projectId, scope);
    const result = restoreArchive(state, owner.id, params.name);
    if (!result) throw notFound('Archive not found');
    publish(owner, 'roadmap-execution', { action: 'restored' });
    return { body: result };
  }

  function agentActivity({ query, scope }) {
    const projectId = query.get('projectId');
    if (!projectId) throw badRequest('projectId is required');
    const owner = project(projectId, scope);
    const limit = queryInteger(query, 'limit', { min: 1, max: 100, fallback: 20 });
    const items = [...recordsOf(state, owner.id).agentActivity]
      .sort((a, b) => String(b.createdAt).localeCompare(String(a.createdAt)))
      .slice(0, limit);
    return { body: { items } };
  }

  const route = (method, path, handler) => ({ method, path, access: 'session', handler });
  const spec = '/projects/:projectId/specifications/:specId';
  const archives = '/projects/:projectId/roadmap-executions/archives';
  return [
    route('PATCH', spec, changeSpecification),
    route('POST', `${spec}/milestones`, createPhase),
    route('PATCH', `${spec}/milestones/:milestoneId`, changePhase),
    route('PATCH', '/tasks/:taskId', changeTask),
    route('PATCH', '/tasks/:taskId/status', changeStatus),
    route('GET', '/projects/:projectId/insights', ({ params, scope }) => ({ body: recordsOf(state, project(params.projectId, scope).id).insights })),
    route('GET', '/projects/:projectId/insights/:insightId', ({ params, scope }) => ({ body: insightOf(params, scope).insight })),
    route('PATCH', '/projects/:projectId/insights/:insightId', changeInsight),
    route('POST', '/projects/:projectId/insights/:insightId/talk', talkAboutInsight),
    route('GET', '/task-executions/projects/:projectId/tasks/:taskId/runs', tries),
    route('GET', '/task-executions/projects/:projectId/latest-states', ({ params, scope }) => ({ body: { data: latestStates(state, project(params.projectId, scope).id) } })),
    route('GET', archives, ({ params, scope }) => ({ body: { data: recordsOf(state, project(params.projectId, scope).id).archives.map(publicArchive) } })),
    route('POST', archives, archive),
    route('POST', `${archives}/:name/restore`, restore),
    route('GET', '/activity/agent', agentActivity),
  ];
}
