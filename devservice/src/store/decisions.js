import { runAudience } from './task_runs.js';

// The parts of a waiting decision a test may give besides its question and options: where it
// belongs, why it waits, when the service decides by itself, its evidence, and each option's hint
// and the exact request that answers it (any path and method, hostile ones too).
const decisionFields = [
  'cause', 'threadId', 'taskId', 'runId', 'roadmapId', 'source', 'stepTitle', 'targetName', 'deadlineAt', 'evidence', 'review',
];

export function decisionExtras(input) {
  return Object.fromEntries(decisionFields.filter((field) => input[field] !== undefined).map((field) => [field, structuredClone(input[field])]));
}

export function decisionOptionExtras(option) {
  const extras = {};
  if (typeof option.hint === 'string') extras.hint = option.hint;
  if (option.answer !== undefined) extras.answer = structuredClone(option.answer);
  return extras;
}

// Tells the project's audience that what waits for them changed.
export function announceDecisions(svc, projectId) {
  svc.events.publish({
    type: 'decisions:changed',
    scope: { projectId },
    data: { projectId },
    audience: runAudience(svc.state, { projectId }),
  });
}
