import { badRequest, notFound } from '../http/errors.js';
import { arrayField, enumField, objectBody, stringField } from '../http/validate.js';
import { publicTaskRun } from '../store/executions.js';
import { visibleProject } from '../store/projects.js';
import { publishLifecycle, recordTaskRunEvent } from '../store/task_runs.js';
import { visibleInScope } from '../store/state.js';

const reportFormats = ['md', 'html'];
const reconciliations = ['continue', 'continue_original', 'confirm_complete', 'redo'];
const budgetChoices = ['extend', 'renew'];
const shellOutcomes = ['completed', 'not_executed'];
const shellDecisions = { approve: 'approved', remember_and_approve: 'approved', cancel: 'cancelled' };
const ended = new Set(['completed', 'succeeded', 'cancelled', 'canceled', 'failed']);
const waits = ['paused', 'blocked', 'needs_reconciliation'];
const working = ['queued', 'planning', 'ready', 'running', 'validating'];

// Which statuses each control action may start from, and the status it moves the run to.
const controlActions = {
  pause: { from: working, to: 'paused' },
  resume: { from: waits, to: 'running' },
  accept: { from: waits, to: 'completed' },
  check_again: { from: waits, to: 'validating' },
  fix: { from: [...waits, 'failed'], to: 'running' },
  stop: { from: [...working, ...waits], to: 'cancelled' },
  cancel: { from: [...working, ...waits, 'failed'], to: 'cancelled' },
  remediate: { from: [...waits, 'failed'], to: 'running' },
  continue: { from: [...waits, 'failed'], to: 'running' },
  retry: { from: [...waits, 'failed'], to: 'running' },
  revalidate: { from: [...waits, 'failed'], to: 'validating' },
  reconcile: { from: waits, to: 'running' },
  continue_execution: { from: waits, to: 'running' },
  answer_clarification: { from: waits, to: 'planning' },
};

const zeroUsage = { promptTokens: 0, completionTokens: 0, totalTokens: 0, costUsd: null, costSource: null, costPartial: false };

function controlRequest(body) {
  const input = objectBody(body);
  const action = stringField(input, 'action', { required: true, maxLength: 100 });
  if (!controlActions[action]) throw badRequest(`The action ${action} is not known.`);
  const request = { action };
  for (const key of ['todoId', 'resolution', 'clarificationId', 'executionTurnLimitId']) {
    const value = stringField(input, key, { maxLength: 10_000 });
    if (value !== undefined) request[key] = value;
  }
  const reconciliation = enumField(input, 'reconciliation', reconciliations);
  if (reconciliation) request.reconciliation = reconciliation;
  const budget = enumField(input, 'budget', budgetChoices);
  if (budget) request.budget = budget;
  const operations = arrayField(input, 'shellOperationResolutions', { maxItems: 100 });
  if (operations) {
    request.shellOperationResolutions = operations.map((operation, index) => {
      if (operation === null || typeof operation !== 'object' || Array.isArray(operation)) {
        throw badRequest(`shellOperationResolutions[${index}] must be an object`);
      }
      return {
        operationId: stringField(operation, 'operationId', { required: true, maxLength: 200 }),
        outcome: enumField(operation, 'outcome', shellOutcomes, { required: true }),
      };
    });
  }
  return request;
}

function attachment(bytes, contentType, filename) {
  const headers = { 'Access-Control-Expose-Headers': 'Content-Disposition' };
  if (filename !== null) headers['Content-Disposition'] = `attachment; filename="${filename.replace(/["\\]/g, '_')}"`;
  return { bytes: Buffer.from(bytes, 'utf8'), contentType, headers };
}

// A task run of a project the caller may see; any other is not found.
export function visibleRun(state, runId, scope) {
  const run = state.taskRuns.get(runId);
  if (!run) throw notFound('Task execution not found');
  try {
    visibleProject(state, run.projectId, scope);
  } catch {
    throw notFound('Task execution not found');
  }
  return run;
}

// The task run routes below a run's base path, which is either
// /projects/{project}/tasks/{task}/task-execution/{run} or /task-executions/{run}.
export function taskRunRoutes(svc) {
  const { state } = svc;

  function runOf({ params, scope }) {
    const run = visibleRun(state, params.runId, scope);
    if (params.projectId !== undefined && (run.projectId !== params.projectId || run.roadmapTaskId !== params.taskId)) {
      throw notFound('Task execution not found');
    }
    return run;
  }

  function moveTo(run, status, metadata) {
    const from = run.status;
    run.status = status;
    run.state = ended.has(status) ? (status === 'failed' ? 'incomplete' : status.startsWith('cancel') ? 'cancelled' : 'done') : 'running';
    recordTaskRunEvent(svc, run, `run.${status}`, { from, to: status, ...metadata });
    publishLifecycle(svc, run);
  }

  function control(ctx) {
    const run = runOf(ctx);
    const request = controlRequest(ctx.body);
    const rule = controlActions[request.action];
    const status = String(run.status).toLowerCase();
    if (!rule.from.includes(status)) throw badRequest(`The action ${request.action} is not possible while the run is ${status}.`);
    run.controls = [...(run.controls ?? []), request];
    for (const key of ['pendingEscalation', 'escalation', 'currentEscalation', 'escalationId']) delete run[key];
    moveTo(run, rule.to, { action: request.action });
    return { body: { ok: true } };
  }

  function message(ctx) {
    const run = runOf(ctx);
    const text = stringField(objectBody(ctx.body), 'text', { required: true, maxLength: 100_000 });
    run.messages = [...(run.messages ?? []), text];
    return { body: { ok: true } };
  }

  function todosOf(run) {
    return run.todos ?? run.todoItems ?? [];
  }

  function revalidate(ctx) {
    const run = runOf(ctx);
    const todo = todosOf(run).find((item) => item.id === ctx.params.todoId);
    if (!todo) throw notFound('TODO not found');
    todo.verificationStatus = 'pending';
    recordTaskRunEvent(svc, run, 'todo.verification_status_changed', { todoId: todo.id, verificationStatus: 'pending' });
    return { body: { ok: true } };
  }

  function shellApproval(ctx) {
    const run = runOf(ctx);
    const decision = enumField(objectBody(ctx.body), 'decision', Object.keys(shellDecisions), { required: true });
    const approvals = run.pendingApprovals ?? run.shellApprovals ?? [];
    const approval = approvals.find((item) => item.id === ctx.params.approvalId);
    if (!approval) throw notFound('Shell approval not found');
    if (approval.status !== 'pending' && approval.status !== 'pending_approval') throw badRequest('This shell approval was already answered.');
    approval.status = shellDecisions[decision];
    approval.decision = decision;
    recordTaskRunEvent(svc, run, 'shell.approval_resolved', { approvalId: approval.id, decision });
    return { body: { ok: true } };
  }

  function report(ctx) {
    const run = runOf(ctx);
    const format = enumField({ format: ctx.query.get('format') ?? undefined }, 'format', reportFormats, { required: true });
    const todoId = ctx.params.todoId;
    if (todoId !== undefined && !todosOf(run).some((item) => item.id === todoId)) throw notFound('TODO not found');
    const reports = run.reports ?? {};
    const text = todoId !== undefined ? (reports.todos?.[todoId] ?? `# TODO ${todoId}\n`) : (reports.run ?? `# Task run ${run.id}\n`);
    const chosen = state.reportFilename;
    const filename = chosen === undefined ? `report-${run.id}.${format}` : chosen;
    return attachment(text, format === 'md' ? 'text/markdown; charset=utf-8' : 'text/html; charset=utf-8', filename);
  }

  const bases = ['/projects/:projectId/tasks/:taskId/task-execution/:runId', '/task-executions/:runId'];
  const both = (method, suffix, handler) => bases.map((base) => ({ method, path: base + suffix, access: 'session', handler }));

  return [
    {
      method: 'GET',
      path: '/task-executions/research-sessions/:sessionId',
      access: 'session',
      handler: ({ params, scope }) => {
        const runs = [...state.taskRuns.values()].filter((run) => run.runOrigin === 'research_fix'
          && run.researchSessionId === params.sessionId && visibleInScope(state.projects.get(run.projectId) ?? {}, scope));
        const newest = runs.sort((a, b) => String(b.createdAt).localeCompare(String(a.createdAt)))[0];
        return { body: { run: newest ? publicTaskRun(newest) : null } };
      },
    },
    ...both('GET', '/usage', (ctx) => ({ body: runOf(ctx).usage ?? zeroUsage })),
    ...both('GET', '/report', report),
    ...both('GET', '/todos/:todoId/report', report),
    ...both('POST', '/messages', message),
    ...both('POST', '/todos/:todoId/revalidate', revalidate),
    ...both('POST', '/approvals/:approvalId', shellApproval),
    ...both('POST', '/shell-approvals/:approvalId', shellApproval),
    ...both('POST', '/control', control),
  ];
}
