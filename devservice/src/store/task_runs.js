// A task run's event log and what it announces. Stored events are {sequence, eventType, metadata,
// timestamp} and may carry the fields a service adds at the top (summary, message, outcome, phase, …), kept in sequence order with at most one event per sequence; each live one is
// published as `task-execution`, naming the run's thread and project in both scope and data.

export function runAudience(state, run) {
  const project = state.projects.get(run.projectId);
  return project?.teamId ? { teamId: project.teamId } : { teamId: null, userId: project?.ownerId ?? run.ownerId };
}

export function lastSequenceOf(run) {
  return run.events.length > 0 ? run.events[run.events.length - 1].sequence : 0;
}

// Stores an event under its sequence (a later copy replaces the earlier one).
export function storeTaskRunEvent(run, event) {
  const index = run.events.findIndex((stored) => stored.sequence >= event.sequence);
  if (index < 0) run.events.push(event);
  else if (run.events[index].sequence === event.sequence) run.events[index] = event;
  else run.events.splice(index, 0, event);
}

export function publishTaskRunEvent(svc, run, { sequence, eventType, metadata, timestamp, ...fields }) {
  const data = { ...fields, projectId: run.projectId, sessionId: run.sessionId ?? null, runId: run.id, eventType, data: metadata, timestamp };
  if (sequence !== null && sequence !== undefined) data.sequence = sequence;
  svc.events.publish({
    type: 'task-execution',
    scope: { projectId: run.projectId, ...(run.sessionId ? { sessionId: run.sessionId } : {}) },
    data,
    audience: runAudience(svc.state, run),
  });
}

export function publishLifecycle(svc, run) {
  svc.events.publish({
    type: 'task-execution-lifecycle',
    scope: { projectId: run.projectId },
    data: { projectId: run.projectId, taskId: run.roadmapTaskId, runId: run.id, status: run.status },
    audience: runAudience(svc.state, run),
  });
}

// Appends the next event of the run, stores it and publishes it.
export function recordTaskRunEvent(svc, run, eventType, metadata = {}) {
  const event = { sequence: lastSequenceOf(run) + 1, eventType, metadata, timestamp: svc.clock.iso() };
  storeTaskRunEvent(run, event);
  publishTaskRunEvent(svc, run, event);
  return event;
}
