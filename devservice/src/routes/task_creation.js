import { enumField, objectBody, stringField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';
import { addTask, planOf } from '../store/plans.js';
import { listedTaskStatuses } from '../store/task_queries.js';

// POST /tasks {projectId, title (at most 300 characters), description (at most 2000), status?,
// milestoneId?}: a new task (in Todo unless a status is given) of a project the caller sees,
// announced as "task:created" to the project's audience.
export function taskCreationRoutes(svc) {
  const { state, clock, events } = svc;
  return [
    {
      method: 'POST',
      path: '/tasks',
      access: 'session',
      handler: ({ body, scope }) => {
        const input = objectBody(body);
        const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
        const project = visibleProject(state, projectId, scope);
        const fields = {
          projectId,
          title: stringField(input, 'title', { required: true, maxLength: 300 }),
          description: stringField(input, 'description', { allowEmpty: true, maxLength: 2000, trim: false }) ?? '',
          status: enumField(input, 'status', listedTaskStatuses) ?? 'todo',
        };
        const milestoneId = stringField(input, 'milestoneId', { maxLength: 200 });
        if (milestoneId) fields.milestoneId = milestoneId;
        const task = addTask(planOf(state, projectId), fields, clock.iso());
        const audience = project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
        events.publish({ type: 'task:created', scope: { projectId }, data: { task }, audience });
        return { status: 201, body: task };
      },
    },
  ];
}
