import { badRequest } from '../http/errors.js';
import { arrayField, booleanField, integerField, objectBody, objectField, stringField } from '../http/validate.js';
import { lastSequenceOf, publishTaskRunEvent, runAudience, storeTaskRunEvent } from '../store/task_runs.js';

const usageFields = ['promptTokens', 'completionTokens', 'totalTokens'];
const topLevelTexts = ['type', 'kind', 'phase', 'summary', 'message', 'outcome'];

// The fields a service puts beside the metadata of some events (checkpoints, reviews, phases).
function topLevelFields(entry) {
  const fields = {};
  for (const key of topLevelTexts) {
    const value = stringField(entry, key, { maxLength: 10_000, trim: false });
    if (value !== undefined) fields[key] = value;
  }
  if (entry.durationMs !== undefined && entry.durationMs !== null) {
    if (typeof entry.durationMs !== 'number' || !Number.isFinite(entry.durationMs)) throw badRequest('durationMs must be a number');
    fields.durationMs = entry.durationMs;
  }
  return fields;
}

// Test controls of task runs: their events (stored, and published when live), the report's file
// name and the run's token usage.
export function taskRunFixtureRoutes(svc) {
  const { state, clock } = svc;

  function runNamed(input) {
    const runId = stringField(input, 'runId', { required: true, maxLength: 200 });
    const run = state.taskRuns.get(runId);
    if (!run) throw badRequest(`Unknown task run ${runId}`);
    return run;
  }

  // {runId, events: [{sequence?, eventType, metadata?, timestamp?}], live?}: a missing sequence is
  // the next one, an explicit one may make a gap or repeat one; `sequence: null` is an unsequenced
  // live event (never stored). Live events are published in the given order.
  function taskRunEvents(body) {
    const input = objectBody(body);
    const run = runNamed(input);
    const live = booleanField(input, 'live') ?? false;
    const given = arrayField(input, 'events', { required: true, maxItems: 10_000 }).map((entry, index) => {
      if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw badRequest(`events[${index}] must be an object`);
      const unsequenced = entry.sequence === null;
      const sequence = unsequenced ? null : integerField(entry, 'sequence', { min: 1 });
      return {
        sequence,
        explicit: sequence !== undefined,
        eventType: stringField(entry, 'eventType', { required: true, maxLength: 200 }),
        metadata: objectField(entry, 'metadata') ?? {},
        timestamp: stringField(entry, 'timestamp', { maxLength: 40 }) ?? clock.iso(),
        ...topLevelFields(entry),
      };
    });
    if (!live && given.some((event) => event.sequence === null)) throw badRequest('An unsequenced event can only be live.');
    let next = lastSequenceOf(run);
    const events = given.map(({ explicit, ...event }) => {
      if (event.sequence === null) return event;
      const sequence = explicit ? event.sequence : next + 1;
      next = Math.max(next, sequence);
      return { ...event, sequence };
    });
    for (const event of events) if (event.sequence !== null) storeTaskRunEvent(run, event);
    if (live) for (const event of events) publishTaskRunEvent(svc, run, event);
    return { body: { sequences: events.map((event) => event.sequence) } };
  }

  // {filename}: the report's Content-Disposition name from now on; null sends none.
  function reportFilename(body) {
    const input = objectBody(body);
    if (!('filename' in input)) throw badRequest('filename is required');
    state.reportFilename = input.filename === null ? null : stringField(input, 'filename', { maxLength: 500, trim: false });
    return { body: { ok: true } };
  }

  // {runId, usage, version?}: the usage GET answers it; with a version it is also published as
  // an `execution:queue` `usage-updated` for the run's thread.
  function usage(body) {
    const input = objectBody(body);
    const run = runNamed(input);
    const given = objectField(input, 'usage', { required: true });
    const figures = Object.fromEntries(usageFields.map((field) => [field, integerField(given, field) ?? 0]));
    if (given.costUsd !== undefined && given.costUsd !== null && typeof given.costUsd !== 'number') throw badRequest('costUsd must be a number');
    run.usage = { ...figures, costUsd: given.costUsd ?? null, costSource: stringField(given, 'costSource', { maxLength: 40 }) ?? null, costPartial: booleanField(given, 'costPartial') ?? false };
    const version = integerField(input, 'version', { min: 0 });
    if (version !== undefined) {
      svc.events.publish({
        type: 'execution:queue',
        scope: { projectId: run.projectId },
        data: { kind: 'usage-updated', projectId: run.projectId, version, sessions: { [run.sessionId]: run.usage } },
        audience: runAudience(state, run),
      });
    }
    return { body: { ok: true } };
  }

  const post = (path, handler) => ({ method: 'POST', path: `/__fixture/${path}`, handler: ({ body }) => handler(body) });
  return [post('task-run-events', taskRunEvents), post('report-filename', reportFilename), post('usage', usage)];
}
