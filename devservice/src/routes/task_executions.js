import { badRequest, notFound } from '../http/errors.js';
import { arrayField, booleanField, enumField, objectBody, stringField } from '../http/validate.js';
import { findTask } from '../store/plan_records.js';
import { visibleProject } from '../store/projects.js';
import {
  addExecution, executionsOfAgent, executionsOfTask, executionStatuses, publicExecution, removeExecutionsOfTask,
} from '../store/task_executions.js';

// Launching a conversation about a task, and the executions the agents made for a task or under an
// agent's name: POST /projects/{id}/tasks/{taskId}/launch and /tasks/{taskId}/launch {mode} →
// {sessionId}; GET /tasks/{taskId}/executions and /agents/{agentId}/executions → the list, newest
// first; DELETE /tasks/{taskId}/executions → {deleted}.

export const launchModes = ['discuss'];

export function taskExecutionRoutes(svc) {
  const { state, threads } = svc;

  function visibleTask(taskId, scope, projectId) {
    const found = findTask(state, taskId);
    if (!found || (projectId && found.projectId !== projectId)) throw notFound('Task not found');
    try {
      return { task: found.task, project: visibleProject(state, found.projectId, scope) };
    } catch {
      throw notFound('Task not found');
    }
  }

  function launch({ params, body, scope }) {
    if (params.projectId) visibleProject(state, params.projectId, scope);
    const { task, project } = visibleTask(params.taskId, scope, params.projectId);
    const mode = enumField(objectBody(body), 'mode', launchModes, { required: true });
    const thread = threads.create({
      projectId: project.id, teamId: project.teamId ?? null, ownerId: scope.userId, title: task.title,
      metadata: { researchTarget: { kind: 'task', id: task.id }, taskId: task.id, launchMode: mode },
    });
    return { status: 201, body: { sessionId: thread.id, taskId: task.id, mode } };
  }

  function listOfTask({ params, scope }) {
    visibleTask(params.taskId, scope);
    return { body: executionsOfTask(state, params.taskId).map(publicExecution) };
  }

  function removeOfTask({ params, scope }) {
    visibleTask(params.taskId, scope);
    return { body: { deleted: removeExecutionsOfTask(state, params.taskId) } };
  }

  const route = (method, path, handler) => ({ method, path, access: 'session', handler });
  return [
    route('POST', '/projects/:projectId/tasks/:taskId/launch', launch),
    route('POST', '/tasks/:taskId/launch', launch),
    route('GET', '/tasks/:taskId/executions', listOfTask),
    route('DELETE', '/tasks/:taskId/executions', removeOfTask),
    route('GET', '/agents/:agentId/executions', ({ params, scope }) => ({ body: executionsOfAgent(state, params.agentId, scope).map(publicExecution) })),
  ];
}

// Test control: POST /__fixture/task-executions {taskId, executions: [execution], replace?} stores
// the given executions of a task as they are (over the task's earlier ones unless `replace` is false).
export function taskExecutionFixtureRoutes(svc) {
  const { state } = svc;
  function put(body) {
    const input = objectBody(body);
    const taskId = stringField(input, 'taskId', { required: true, maxLength: 200 });
    const found = findTask(state, taskId);
    if (!found) throw badRequest(`Unknown task ${taskId}`);
    const project = state.projects.get(found.projectId);
    if (booleanField(input, 'replace') !== false) removeExecutionsOfTask(state, taskId);
    const ids = (arrayField(input, 'executions', { required: true, maxItems: 10_000 })).map((entry, index) => {
      if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`executions[${index}] must be an object`);
      enumField(entry, 'status', executionStatuses, { required: true });
      return addExecution(state, project, { sessionId: null, error: null, result: null, stageExecutions: [], ...structuredClone(entry), taskId }).id;
    });
    return { body: { ids } };
  }
  return [{ method: 'POST', path: '/__fixture/task-executions', handler: ({ body }) => put(body) }];
}
