import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, seedOtherTeam, signIn } from './support/sign_in.js';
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
  await service.fixture('seed', { threads: [{ id: 'thread-voice', projectId: demo.project, messages: [] }] });
});

const api = (method, path, body, as = token) => service.api(method, path, { body, token: as, team: demo.team });
const at = (id, rest) => `/voice/sessions/${encodeURIComponent(id)}/${rest}`;

async function listen() {
  const client = openSocket(service, { ticket: await ticketFor(service, token, demo.team), eventTypes: ['voice-dialog-event'] });
  assert.deepEqual(await client.outcome, { connected: true });
  return client;
}

const shape = (event) => [event.data.type, event.data.delta ?? event.data.title ?? event.data.error ?? event.data.interaction?.toolCallId ?? event.data.toolCallId ?? ''];

describe('voice sessions', () => {
  it('starts a session, answers a turn as scripted and scopes each event to the thread', async () => {
    const client = await listen();
    await service.fixture('voice-answer', { steps: [{ activity: 'Reading the plan' }, { delta: 'First. ' }, { delta: 'Second.', delayMs: 20 }] });
    const started = await api('POST', '/voice/sessions', { sessionId: 'thread-voice' });
    assert.equal(started.status, 200);
    const { voiceSessionId } = started.body;
    assert.equal(started.body.sessionId, 'thread-voice');
    const turn = await api('POST', at(voiceSessionId, 'turns'), { recognizedText: 'what is next', heardUpTo: 'Earlier.' });
    assert.equal(turn.body.accepted, true);
    await eventually(() => client.events.some((event) => event.data.type === 'turn-completed'), 'the end of the answer');
    client.socket.close();
    assert.deepEqual(client.events.map(shape), [
      ['session-started', ''], ['turn-started', ''], ['assistant-activity', 'Reading the plan'],
      ['assistant-delta', 'First. '], ['assistant-delta', 'Second.'], ['turn-completed', ''],
    ]);
    for (const event of client.events) {
      assert.equal(event.scope.sessionId, 'thread-voice');
      assert.equal(event.data.sessionId, 'thread-voice');
      assert.equal(event.data.voiceSessionId, voiceSessionId);
    }
    assert.ok(client.events.slice(1).every((event) => event.data.turnId === turn.body.turnId));
    const { sessions } = await service.fixture('voice', undefined, 'GET');
    assert.deepEqual(sessions[0].turns, [{ recognizedText: 'what is next', heardUpTo: 'Earlier.', accepted: true }]);
  });

  it('refuses a scripted turn, fails one with its error and halts one on an interaction until it is resolved', async () => {
    const client = await listen();
    const { voiceSessionId } = (await api('POST', '/voice/sessions', { sessionId: 'thread-voice' })).body;
    await service.fixture('voice-answer', { refuse: true });
    assert.deepEqual((await api('POST', at(voiceSessionId, 'turns'), { recognizedText: 'one' })).body, { accepted: false });
    await service.fixture('voice-answer', { steps: [{ delta: 'Half' }], fail: 'The agent stopped.' });
    await api('POST', at(voiceSessionId, 'turns'), { recognizedText: 'two' });
    await eventually(() => client.events.some((event) => event.data.type === 'turn-failed'), 'the failure');
    await service.fixture('voice-answer', { steps: [{ interaction: 'call-1' }, { delta: 'Done.' }] });
    await api('POST', at(voiceSessionId, 'turns'), { recognizedText: 'three' });
    await eventually(() => client.events.some((event) => event.data.type === 'interaction-pending'), 'the interaction');
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(client.events.at(-1).data.type, 'interaction-pending');
    await service.fixture('voice-interaction', { toolCallId: 'call-1' });
    await eventually(() => client.events.filter((event) => event.data.type === 'turn-completed').length === 1, 'the rest');
    client.socket.close();
    assert.deepEqual(client.events.map(shape).slice(1), [
      ['turn-started', ''], ['assistant-delta', 'Half'], ['turn-failed', 'The agent stopped.'],
      ['turn-started', ''], ['interaction-pending', 'call-1'], ['interaction-resolved', 'call-1'], ['assistant-delta', 'Done.'], ['turn-completed', ''],
    ]);
  });

  it('replaces a running turn, cancels one, records hearing and stops, with an id that is one path segment', async () => {
    await service.fixture('voice-session', { voiceSessionId: 'a/b?c' });
    const client = await listen();
    const started = await api('POST', '/voice/sessions', { sessionId: 'thread-voice' });
    assert.equal(started.body.voiceSessionId, 'a/b?c');
    await service.fixture('voice-answer', { steps: [{ delta: 'Slow', delayMs: 5_000 }] });
    const first = (await api('POST', at('a/b?c', 'turns'), { recognizedText: 'first' })).body.turnId;
    const second = (await api('POST', at('a/b?c', 'turns'), { recognizedText: 'first and more', supersedes: first })).body.turnId;
    assert.notEqual(first, second);
    await eventually(() => client.events.some((event) => event.data.type === 'turn-completed' && event.data.turnId === second), 'the replacement');
    assert.equal(client.events.some((event) => event.data.delta === 'Slow'), false);
    assert.equal((await api('POST', at('a/b?c', 'hearing'), { speaking: true })).status, 200);
    assert.equal((await api('POST', at('a/b?c', 'hearing'), { speaking: 'yes' })).status, 400);
    await service.fixture('voice-answer', { steps: [{ delta: 'Never', delayMs: 5_000 }] });
    await api('POST', at('a/b?c', 'turns'), { recognizedText: 'third' });
    assert.equal((await api('POST', at('a/b?c', 'cancel'))).status, 200);
    assert.equal((await api('POST', at('a/b?c', 'stop'))).status, 200);
    await eventually(() => client.events.some((event) => event.data.type === 'session-stopped'), 'the stop');
    client.socket.close();
    assert.deepEqual(client.events.map((event) => event.data.type).slice(-2), ['turn-cancelled', 'session-stopped']);
    assert.equal((await api('POST', at('a/b?c', 'turns'), { recognizedText: 'late' })).status, 404);
    const { sessions } = await service.fixture('voice', undefined, 'GET');
    assert.deepEqual(sessions[0].hearing, [true]);
    assert.deepEqual(sessions[0].turns[1].supersedes, first);
  });

  it('confirms a planned session late', async () => {
    const client = await listen();
    await service.fixture('voice-session', { lateStartedMs: 300 });
    await api('POST', '/voice/sessions', { sessionId: 'thread-voice' });
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(client.events.length, 0);
    await eventually(() => client.events.length === 1, 'the late confirmation');
    client.socket.close();
    assert.equal(client.events[0].data.type, 'session-started');
  });

  const refusals = [
    ['a missing thread id', '/voice/sessions', {}, 400],
    ['an unknown thread', '/voice/sessions', { sessionId: 'thread-none' }, 404],
    ['an unknown session', at('voice-none', 'turns'), { recognizedText: 'x' }, 404],
  ];
  for (const [name, path, body, status] of refusals) {
    it(`refuses ${name}`, async () => {
      assert.equal((await api('POST', path, body)).status, status);
    });
  }

  it('refuses a turn without text and keeps another team out of a session', async () => {
    const { voiceSessionId } = (await api('POST', '/voice/sessions', { sessionId: 'thread-voice' })).body;
    assert.equal((await api('POST', at(voiceSessionId, 'turns'), { recognizedText: 42 })).status, 400);
    const other = await seedOtherTeam(service);
    const foreign = await service.api('POST', at(voiceSessionId, 'stop'), { token: other, team: 'team-other' });
    assert.equal(foreign.status, 404);
  });
});
