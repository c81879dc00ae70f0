import { badRequest, notFound } from '../http/errors.js';
import { arrayField, integerField, objectBody, stringField } from '../http/validate.js';

// Test controls for threads. The stored answers stay sound; these bend what a page reports, the
// way a faulty service would.
export function threadFixtureRoutes(svc) {
  const { state, threads } = svc;

  // The next research-event pages of a thread report these cursors (a number or null), one per page.
  function eventCursors(body) {
    const input = objectBody(body);
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    const cursors = arrayField(input, 'nextCursors', { maxItems: 100 }) ?? [];
    cursors.forEach((cursor, index) => {
      if (cursor !== null && !Number.isSafeInteger(cursor)) throw badRequest(`nextCursors[${index}] must be an integer or null`);
    });
    const thread = state.threads.get(sessionId);
    if (!thread) throw notFound('Research session not found');
    thread.reportedEventCursors = [...cursors];
    return { body: { ok: true } };
  }

  // A burst of streamed-answer pieces of one run, sequences from 1, published at once.
  function deltaBurst(body) {
    const input = objectBody(body);
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    const count = integerField(input, 'count', { min: 1, max: 100_000, required: true });
    const text = stringField(input, 'text', { allowEmpty: false, trim: false, maxLength: 10_000 }) ?? 'streamed answer text ';
    const researchRunId = stringField(input, 'researchRunId', { maxLength: 200 }) ?? 'run-burst';
    const thread = state.threads.get(sessionId);
    if (!thread) throw notFound('Research session not found');
    const base = { sessionId, ...(thread.projectId ? { projectId: thread.projectId } : {}), researchRunId };
    for (let sequence = 1; sequence <= count; sequence += 1) {
      threads.publish(thread, 'research-assistant-delta', { ...base, sequence, delta: text });
    }
    return { body: { published: count } };
  }

  return [
    { method: 'POST', path: '/__fixture/research-event-cursors', handler: ({ body }) => eventCursors(body) },
    { method: 'POST', path: '/__fixture/research-deltas', handler: ({ body }) => deltaBurst(body) },
  ];
}
