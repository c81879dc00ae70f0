import { notFound } from '../http/errors.js';
import { queryInteger } from '../http/validate.js';
import {
  activityByProject, latestRoadmapRunOf, latestTaskRunOf, publicRoadmapRun, publicTaskRun,
} from '../store/executions.js';
import { visibleProject } from '../store/projects.js';

const pageLimit = 100;

function eventsAfter(events, query) {
  const afterSequence = queryInteger(query, 'afterSequence', { min: 0, fallback: 0 });
  const limit = queryInteger(query, 'limit', { min: 1, max: pageLimit, fallback: pageLimit });
  const later = events.filter((event) => event.sequence > afterSequence);
  return { later, page: later.slice(0, limit) };
}

// A task run's events: after a sequence (oldest first), or the newest ones before a sequence.
function taskRunEvents(run, query) {
  const limit = queryInteger(query, 'limit', { min: 1, max: pageLimit, fallback: pageLimit });
  if (query.has('beforeSequence')) {
    const beforeSequence = queryInteger(query, 'beforeSequence', { min: 0 });
    const earlier = run.events.filter((event) => event.sequence < beforeSequence);
    const events = earlier.slice(-limit);
    return { events, nextSequence: earlier.length > events.length ? events[0].sequence : null };
  }
  const { page } = eventsAfter(run.events, query);
  return { events: page, nextSequence: page.length > 0 ? page[page.length - 1].sequence : null };
}

// Activity snapshot, roadmap runs and task runs (read side only; runs are seeded by the fixtures).
export function activityRoutes(svc) {
  const { state, clock } = svc;

  function roadmapRun(projectId, runId, scope) {
    visibleProject(state, projectId, scope);
    const run = state.roadmapRuns.get(runId);
    if (!run || run.projectId !== projectId) throw notFound('Roadmap execution not found');
    return run;
  }

  function taskRun(runId, scope) {
    const run = state.taskRuns.get(runId);
    if (!run) throw notFound('Task execution not found');
    try {
      visibleProject(state, run.projectId, scope);
    } catch {
      throw notFound('Task execution not found');
    }
    return run;
  }

  function projectTaskRun(projectId, taskId, runId, scope) {
    visibleProject(state, projectId, scope);
    const run = state.taskRuns.get(runId);
    if (!run || run.projectId !== projectId || run.roadmapTaskId !== taskId) throw notFound('Task execution not found');
    return run;
  }

  const get = (path, handler) => ({ method: 'GET', path, access: 'session', handler });

  return [
    get('/activity', ({ scope }) => ({ body: { generatedAt: clock.iso(), projects: activityByProject(state, scope) } })),
    get('/projects/:projectId/roadmap-executions/:runId', ({ params, scope }) => ({
      body: publicRoadmapRun(roadmapRun(params.projectId, params.runId, scope)),
    })),
    get('/projects/:projectId/roadmap-executions/target/:targetType/:targetId', ({ params, scope }) => {
      visibleProject(state, params.projectId, scope);
      const run = latestRoadmapRunOf(state, params.projectId, params.targetType, params.targetId);
      return { body: run && publicRoadmapRun(run) };
    }),
    get('/projects/:projectId/roadmap-executions/:runId/events', ({ params, query, scope }) => {
      const run = roadmapRun(params.projectId, params.runId, scope);
      const { later, page } = eventsAfter(run.events, query);
      const scripted = state.roadmapEventCursors.get(run.id);
      if (scripted && scripted.length > 0) return { body: { data: page, hasMore: true, nextCursor: scripted.shift() } };
      return {
        body: { data: page, hasMore: later.length > page.length, nextCursor: page.length > 0 ? page[page.length - 1].sequence : null },
      };
    }),
    get('/projects/:projectId/tasks/:taskId/task-execution', ({ params, scope }) => {
      visibleProject(state, params.projectId, scope);
      const run = latestTaskRunOf(state, params.projectId, params.taskId);
      return { body: { run: run && publicTaskRun(run) } };
    }),
    get('/projects/:projectId/tasks/:taskId/task-execution/:runId/events', ({ params, query, scope }) => ({
      body: taskRunEvents(projectTaskRun(params.projectId, params.taskId, params.runId, scope), query),
    })),
    get('/task-executions/:runId', ({ params, scope }) => ({ body: { run: publicTaskRun(taskRun(params.runId, scope)) } })),
    get('/task-executions/:runId/events', ({ params, query, scope }) => ({ body: taskRunEvents(taskRun(params.runId, scope), query) })),
  ];
}
