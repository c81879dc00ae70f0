import { notFound } from '../http/errors.js';
import { visibleProject } from '../store/projects.js';
import { findTask } from '../store/plan_records.js';

// DELETE /tasks/{id}: removes a task of a project the caller sees and announces "task:deleted"
// {taskId} with "entity:updated" to the project's audience.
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

  return [{ method: 'DELETE', path: '/tasks/:taskId', access: 'session', handler: removeTask }];
}
