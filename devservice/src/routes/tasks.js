import { badRequest, notFound } from '../http/errors.js';
import { visibleProject } from '../store/projects.js';
import { findTask } from '../store/plan_records.js';
import { executionProgressOf, usageSummaryOf } from '../store/task_progress.js';

// DELETE /tasks/{id}: removes a task of a project the caller sees and announces "task:deleted"
// {taskId} with "entity:updated" to the project's audience. GET /projects/{id}/execution-progress
// and GET /stats/usage/realtime-summary?projectId: what the board shows on each task's card.
export function taskRoutes(svc) {
  const { state, events } = svc;
  const audienceOf = (project) => (project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId });

  function removeTask({ params, scope }) {
    const found = findTask(state, params.taskId);
    if (!found) throw notFound('Task not found');
    const project = visibleProject(state, found.projectId, scope);
    found.plan.tasks.splice(found.plan.tasks.indexOf(found.task), 1);
    const publish = (type, data) => events.publish({ type, scope: { projectId: project.id }, data: { projectId: project.id, ...data }, audience: audienceOf(project) });
    publish('task:deleted', { taskId: found.task.id });
    publish('entity:updated', { entityType: 'task', entityId: found.task.id, operation: 'deleted' });
    return { body: { deleted: true, taskId: found.task.id } };
  }

  function usageSummary({ query, scope }) {
    const projectId = query.get('projectId');
    if (!projectId) throw badRequest('projectId is required');
    return { body: usageSummaryOf(state, visibleProject(state, projectId, scope).id) };
  }

  const route = (method, path, handler) => ({ method, path, access: 'session', handler });
  return [
    route('DELETE', '/tasks/:taskId', removeTask),
    route('GET', '/projects/:projectId/execution-progress', ({ params, scope }) => ({ body: executionProgressOf(state, visibleProject(state, params.projectId, scope).id) })),
    route('GET', '/stats/usage/realtime-summary', usageSummary),
  ];
}
