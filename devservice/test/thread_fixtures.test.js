import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { request } from './support/http.js';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { eventually, openSocket, ticketFor } from './support/sockets.js';

let service;
let token;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  await service.fixture('reset', {});
  token = await signIn(service);
});

const api = (method, path, body) => service.api(method, path, { body, token, team: demo.team });
const control = (name, body) => request(service.origin, 'POST', `/__fixture/${name}`, { body });

describe('the research-event cursor control', () => {
  it('reports the given cursors on the next pages, one per page, then the true ones again', async () => {
    const researchEvents = Array.from({ length: 150 }, () => ({ type: 'agent.text' }));
    const { threads } = await service.fixture('seed', { threads: [{ projectId: demo.project, researchEvents }] });
    const page = (after) => api('GET', `/chat/sessions/${threads[0]}/research-events?afterSequence=${after}&limit=100`);
    assert.deepEqual(await service.fixture('research-event-cursors', { sessionId: threads[0], nextCursors: [0, null] }), { ok: true });

    const stalled = (await page(0)).body;
    assert.equal(stalled.data.length, 100);
    assert.equal(stalled.hasMore, true);
    assert.equal(stalled.nextCursor, 0);
    assert.equal((await page(0)).body.nextCursor, null);
    assert.equal((await page(0)).body.nextCursor, 100);
    assert.deepEqual((await page(100)).body.data.map((event) => event.sequence).slice(0, 2), [101, 102]);
  });

  it('is refused for an unknown thread and for cursors that are not integers', async () => {
    const unknown = await control('research-event-cursors', { sessionId: 'nope', nextCursors: [1] });
    assert.equal(unknown.status, 404);
    const { threads } = await service.fixture('seed', { threads: [{ projectId: demo.project }] });
    const wrong = await control('research-event-cursors', { sessionId: threads[0], nextCursors: ['3'] });
    assert.equal(wrong.status, 400);
  });

  it('is forgotten by a reset', async () => {
    const { threads } = await service.fixture('seed', { threads: [{ id: 'thread-fixed', projectId: demo.project, researchEvents: [{ type: 'run.started' }] }] });
    await service.fixture('research-event-cursors', { sessionId: threads[0], nextCursors: [7] });
    await service.fixture('reset', {});
    token = await signIn(service);
    await service.fixture('seed', { threads: [{ id: 'thread-fixed', projectId: demo.project, researchEvents: [{ type: 'run.started' }] }] });
    assert.equal((await api('GET', '/chat/sessions/thread-fixed/research-events?afterSequence=0&limit=100')).body.nextCursor, 1);
  });
});

describe('the streamed-answer burst control', () => {
  it('publishes the pieces of one run in sequence to the thread\'s audience', async () => {
    const { threads } = await service.fixture('seed', { threads: [{ projectId: demo.project }] });
    const client = openSocket(service, { ticket: await ticketFor(service, token, demo.team), eventTypes: ['research-assistant-delta'] });
    assert.deepEqual(await client.outcome, { connected: true });
    assert.deepEqual(await service.fixture('research-deltas', { sessionId: threads[0], count: 3, text: 'abc' }), { published: 3 });
    await eventually(() => client.events.length === 3, 'the three pieces');
    client.socket.close();
    assert.deepEqual(client.events.map((event) => [event.type, event.scope.sessionId, event.data.sequence, event.data.delta, event.data.researchRunId]), [
      ['research-assistant-delta', threads[0], 1, 'abc', 'run-burst'],
      ['research-assistant-delta', threads[0], 2, 'abc', 'run-burst'],
      ['research-assistant-delta', threads[0], 3, 'abc', 'run-burst'],
    ]);
    const unknown = await control('research-deltas', { sessionId: 'nope', count: 1 });
    assert.equal(unknown.status, 404);
    const tooMany = await control('research-deltas', { sessionId: threads[0], count: 100_001 });
    assert.equal(tooMany.status, 400);
  });
});
