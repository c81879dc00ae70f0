import { notFound } from '../http/errors.js';
import { enumField, objectBody, stringField } from '../http/validate.js';
import { addTask, planOf } from '../store/plans.js';

// Test control: POST /__fixture/task {projectId, id?, title?, status?, milestoneId?, originSessionId?, deleted?}
// adds a task (without id), changes it, or deletes it, and announces "task:created", "task:updated" or
// "task:deleted" to the project's audience.
export function taskFixtureRoutes(svc) {
  const { state, clock, events } = svc;

  function announce(project, type, task) {
    const audience = project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
    events.publish({ type, scope: { projectId: project.id }, data: { task }, audience });
  }

  function changeTask(body) {
    const input = objectBody(body);
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    const project = state.projects.get(projectId);
    if (!project) throw notFound('Project not found');
    const plan = planOf(state, projectId);
    const id = stringField(input, 'id', { maxLength: 200 });
    const fields = {};
    for (const key of ['title', 'milestoneId', 'originSessionId']) {
      const value = stringField(input, key, { maxLength: 500 });
      if (value !== undefined) fields[key] = value;
    }
    const status = enumField(input, 'status', ['todo', 'in_progress', 'review', 'done']);
    if (status) fields.status = status;
    if (!id) {
      const task = addTask(plan, { projectId, title: fields.title ?? 'Task', ...fields }, clock.iso());
      announce(project, 'task:created', task);
      return { body: { task } };
    }
    const index = plan.tasks.findIndex((task) => task.id === id);
    if (index < 0) throw notFound('Task not found');
    if (input.deleted === true) {
      const [task] = plan.tasks.splice(index, 1);
      announce(project, 'task:deleted', { id: task.id, projectId, originSessionId: task.originSessionId });
      return { body: { task } };
    }
    const task = Object.assign(plan.tasks[index], fields, { updatedAt: clock.iso() });
    announce(project, 'task:updated', task);
    return { body: { task } };
  }

  return [{ method: 'POST', path: '/__fixture/task', handler: ({ body }) => changeTask(body) }];
}
