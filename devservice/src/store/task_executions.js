import { newId } from '../ids.js';
import { visibleInScope } from './state.js';

// What the agents did for each task, one record per execution: its status and times, the prompt
// it was given, its result (a summary and the messages), its error, and its stages with their
// slots. Kept in `state.taskExecutions` (id → record), newest first when listed.

export const executionStatuses = ['success', 'failed', 'running', 'pending', 'cancelled'];

export function publicExecution(record) {
  const { teamId, ownerId, ...rest } = record;
  return rest;
}

export function addExecution(state, project, fields) {
  const record = { id: newId('execution'), ...fields, projectId: project.id, teamId: project.teamId ?? null, ownerId: project.ownerId };
  state.taskExecutions.set(record.id, record);
  return record;
}

const newestFirst = (a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? ''));

export function executionsOfTask(state, taskId) {
  return [...state.taskExecutions.values()].filter((record) => record.taskId === taskId).sort(newestFirst);
}

export function executionsOfAgent(state, agentId, scope) {
  return [...state.taskExecutions.values()]
    .filter((record) => record.agentId === agentId && visibleInScope(record, scope))
    .sort(newestFirst);
}

export function removeExecutionsOfTask(state, taskId) {
  const removed = executionsOfTask(state, taskId);
  for (const record of removed) state.taskExecutions.delete(record.id);
  return removed.length;
}

const at = (base, seconds) => new Date(base + seconds * 1000).toISOString();

// The demo's executions of one step: a finished one with a plan stage and two slots, a failed one,
// and one still running.
export function seedDemoExecutions(state, project, task, now) {
  const base = now - 3 * 3600_000;
  const slot = (slotName, status, seconds, summary) => ({
    slotName, status, createdAt: at(base, seconds), startedAt: at(base, seconds + 1), agentExecutionLog: { status },
    result: { summary, messages: [{ role: 'assistant', content: summary }] },
  });
  const common = { taskId: task.id, agentId: 'agent-demo-coder', sessionId: task.originSessionId ?? null };
  addExecution(state, project, {
    ...common, status: 'success', createdAt: at(base, 0), startedAt: at(base, 2), completedAt: at(base, 95),
    prompt: `Do the step "${task.title}" and keep the tests green.`,
    result: {
      summary: 'Ranked titles before bodies; **12 tests** pass.',
      messages: [
        { role: 'user', content: `Do the step "${task.title}".` },
        { role: 'assistant', content: 'I changed `rank.ts` and ran the tests: 12 passed.' },
      ],
    },
    error: null,
    stageExecutions: [
      { stageName: 'plan', status: 'success', createdAt: at(base, 2), startedAt: at(base, 3), slotExecutions: [slot('planner', 'success', 3, 'Two files to change.')] },
      { stageName: 'do', status: 'success', createdAt: at(base, 20), startedAt: at(base, 21), slotExecutions: [slot('coder', 'success', 21, 'Changed `rank.ts`.'), slot('tester', 'success', 70, '12 passed.')] },
    ],
  });
  addExecution(state, project, {
    ...common, status: 'failed', createdAt: at(base, 600), startedAt: at(base, 601), completedAt: at(base, 640),
    prompt: 'Check that the ranking holds for empty titles.', result: { summary: '', messages: [] }, error: 'The test run stopped: 1 failed.',
    stageExecutions: [{ stageName: 'check', status: 'failed', createdAt: at(base, 601), startedAt: at(base, 602), slotExecutions: [slot('tester', 'failed', 602, '1 failed.')] }],
  });
  addExecution(state, project, {
    ...common, status: 'running', createdAt: at(base, 3 * 3600 - 120), startedAt: at(base, 3 * 3600 - 118), completedAt: null,
    prompt: 'Fix the ranking for empty titles.', result: null, error: null, stageExecutions: [],
  });
}
