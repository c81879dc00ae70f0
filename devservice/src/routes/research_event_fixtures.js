import { notFound } from '../http/errors.js';
import { arrayField, objectBody, objectField, stringField } from '../http/validate.js';
import { newId } from '../ids.js';

// Test control: POST /__fixture/research-events {sessionId, events: [{type, metadata, researchRunId?, createdAt?}]}
// appends research events to a seeded thread, in bodies small enough to send a long history in parts.
export function researchEventFixtureRoutes(svc) {
  const { state, clock } = svc;

  function append(body) {
    const input = objectBody(body);
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    const list = state.researchEvents.get(sessionId);
    if (!list) throw notFound('Research session not found');
    const events = arrayField(input, 'events', { required: true, maxItems: 5000 });
    for (const event of events) {
      const sequence = state.researchSequences.get(sessionId) + 1;
      state.researchSequences.set(sessionId, sequence);
      list.push({
        id: newId('revt'),
        sessionId,
        researchRunId: stringField(event, 'researchRunId', { maxLength: 200 }) ?? 'run-seeded',
        sequence,
        type: stringField(event, 'type', { required: true, maxLength: 100 }),
        metadata: objectField(event, 'metadata') ?? {},
        createdAt: stringField(event, 'createdAt', { maxLength: 40 }) ?? clock.iso(),
      });
    }
    return { body: { count: list.length } };
  }

  return [{ method: 'POST', path: '/__fixture/research-events', handler: ({ body }) => append(body) }];
}
