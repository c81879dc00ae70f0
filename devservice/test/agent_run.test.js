import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { connectedSocket } from './support/sockets.js';

const runEventTypes = ['agent-status', 'agent-execution-status', 'research-event', 'research-assistant-delta', 'message', 'error'];
const endings = new Set(['executed', 'cancelled', 'execution_fail']);

let service;
let token;
let watcher;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  watcher?.close();
  await service.fixture('reset', {});
  token = await signIn(service);
  watcher = await connectedSocket(service, token, { team: demo.team, eventTypes: runEventTypes });
});
after(() => watcher?.close());

const send = (body, path = `/projects/${demo.project}/research/chat`) => service.api('POST', path, { body, token, team: demo.team });
const script = (body) => service.fixture('agent', { delayMs: 1, ...body });
const isEnd = (event) => (event.type === 'agent-status' && endings.has(event.data.status)) || event.type === 'error';

function compact(event) {
  const { data } = event;
  switch (event.type) {
    case 'agent-status':
      return `status:${data.status}`;
    case 'agent-execution-status':
      return `phase:${data.phase}`;
    case 'research-event':
      return `research:${data.type}`;
    case 'research-assistant-delta':
      return data.reset ? `delta:${data.sequence}:reset` : `delta:${data.sequence}:${data.delta}`;
    case 'message':
      return data.operation === 'delete' ? 'message:deleted' : `message:${data.role}`;
    default:
      return event.type;
  }
}

// The events of one run, from the first after `fromId` to the one that ends it.
async function runEvents(fromId = 0) {
  const end = await watcher.waitForEvent((event) => Number(event.id) > fromId && isEnd(event), 'the run to end');
  return watcher.events.filter((event) => Number(event.id) > fromId && Number(event.id) <= Number(end.id));
}

const lastId = () => Number(watcher.events.at(-1)?.id ?? 0);
const storedMessages = async (threadId) =>
  (await service.api('GET', `/chat/sessions/${threadId}/messages`, { token, team: demo.team })).body.messages;

describe('scripted agent runs', () => {
  it('streams a send in order: status, phases, deltas, the stored answer, then executed', async () => {
    await script({ chunks: ['Hello ', 'world'] });
    const answer = await send({ mode: 'consultant', userMessage: 'Say hello', actionMode: 'act', effort: 'low' });
    assert.equal(answer.body.accepted, true);
    assert.equal(answer.body.activeRunInputAccepted, false);
    const events = await runEvents();
    assert.deepEqual(events.map(compact), [
      'message:user',
      'status:execution',
      'research:run.started',
      'phase:sending',
      'phase:waiting',
      'phase:generating',
      'delta:1:Hello ',
      'delta:2:world',
      'phase:completed',
      'message:assistant',
      'research:run.completed',
      'status:executed',
    ]);
    const ids = events.map((event) => Number(event.id));
    assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
    for (const event of events) assert.deepEqual(event.scope, { sessionId: answer.body.sessionId, projectId: demo.project });
    const runIds = new Set(events.filter((e) => e.data.researchRunId).map((e) => e.data.researchRunId));
    assert.equal(runIds.size, 1);

    const stored = await storedMessages(answer.body.sessionId);
    assert.deepEqual(stored.map((m) => [m.role, m.content]), [
      ['user', 'Say hello'],
      ['assistant', 'Hello world'],
    ]);
    assert.equal(events.at(-1).data.assistantMessageId, stored[1].id);
    const session = (await service.api('GET', `/chat/sessions/${answer.body.sessionId}`, { token, team: demo.team })).body;
    assert.deepEqual([session.title, session.metadata.actionMode, session.metadata.effort], ['Say hello', 'act', 'low']);
  });

  it('stops a run on request and says so with cancelled', async () => {
    await script({ outcome: 'hold' });
    const { sessionId } = (await send({ userMessage: 'Work until stopped' })).body;
    await watcher.waitForEvent((e) => e.type === 'research-assistant-delta', 'the first delta');
    const stopPath = `/projects/${demo.project}/research/sessions/${sessionId}/stop`;
    assert.deepEqual((await service.api('POST', stopPath, { token, team: demo.team })).body, { stopped: true });
    const tail = (await runEvents()).map(compact).slice(-3);
    assert.deepEqual(tail, ['phase:cancelled', 'research:run.cancelled', 'status:cancelled']);
    assert.deepEqual((await service.api('POST', stopPath, { token, team: demo.team })).body, { stopped: false });
    assert.deepEqual((await storedMessages(sessionId)).map((m) => m.role), ['user']);
  });

  it('takes a send during a run as input, picked up by a reset delta', async () => {
    await script({ outcome: 'hold', chunks: ['First'] });
    const { sessionId } = (await send({ userMessage: 'Start' })).body;
    await watcher.waitForEvent((e) => e.type === 'research-assistant-delta', 'the first delta');
    const followUp = await send({ userMessage: 'Then this', sessionId });
    assert.deepEqual(followUp.body, { accepted: true, activeRunInputAccepted: true, sessionId });
    const events = (await runEvents()).map(compact);
    const reset = events.indexOf('delta:2:reset');
    assert.ok(reset > events.indexOf('delta:1:First'));
    assert.deepEqual(events.slice(reset + 1, reset + 3), ['delta:3:Reference answer ', 'delta:4:to: Then ']);
    assert.equal(events.at(-1), 'status:executed');
    assert.deepEqual((await storedMessages(sessionId)).map((m) => [m.role, m.content]), [
      ['user', 'Start'],
      ['user', 'Then this'],
      ['assistant', 'Reference answer to: Then this'],
    ]);
  });

  const deltaScripts = [
    {
      name: 'out-of-order and repeated deltas keep only rising sequences',
      deltas: [{ sequence: 1, delta: 'A' }, { sequence: 3, delta: 'C' }, { sequence: 2, delta: 'B' }, { sequence: 3, delta: 'C' }],
      stored: 'AC',
    },
    {
      name: 'a reset with a higher sequence starts the answer again',
      deltas: [{ sequence: 1, delta: 'Draft' }, { sequence: 2, reset: true }, { sequence: 3, delta: 'Final' }],
      stored: 'Final',
    },
    {
      name: 'a reset with a lower sequence changes nothing',
      deltas: [{ sequence: 1, delta: 'A' }, { sequence: 3, delta: 'C' }, { sequence: 2, reset: true }],
      stored: 'AC',
    },
  ];
  for (const c of deltaScripts) {
    it(`sends scripted deltas as given: ${c.name}`, async () => {
      await script({ deltas: c.deltas });
      const { sessionId } = (await send({ userMessage: 'Deltas' })).body;
      const sent = (await runEvents())
        .filter((e) => e.type === 'research-assistant-delta')
        .map(({ data }) => (data.reset ? { sequence: data.sequence, reset: true } : { sequence: data.sequence, delta: data.delta }));
      assert.deepEqual(sent, c.deltas);
      assert.equal((await storedMessages(sessionId)).at(-1).content, c.stored);
    });
  }

  const failures = [
    {
      name: 'a retryable error',
      body: { outcome: 'error', error: 'The model is busy', retryable: true },
      last: { type: 'error', data: { error: 'The model is busy', retryable: true } },
    },
    {
      name: 'an error that must not be retried',
      body: { outcome: 'error', error: 'Quota exhausted', retryable: false },
      last: { type: 'error', data: { error: 'Quota exhausted', retryable: false } },
    },
    {
      name: 'a failed execution',
      body: { outcome: 'execution_fail', message: 'Sandbox crashed' },
      last: { type: 'agent-status', data: { status: 'execution_fail', message: 'Sandbox crashed' } },
    },
  ];
  for (const c of failures) {
    it(`ends a run with ${c.name} and stores no answer`, async () => {
      await script(c.body);
      const { sessionId } = (await send({ userMessage: 'Fail' })).body;
      const events = await runEvents();
      const last = events.at(-1);
      assert.equal(last.type, c.last.type);
      for (const [key, value] of Object.entries(c.last.data)) assert.equal(last.data[key], value);
      assert.ok(events.map(compact).includes('research:run.failed'));
      assert.deepEqual((await storedMessages(sessionId)).map((m) => m.role), ['user']);
    });
  }

  it('sends the first events of a new thread before its HTTP answer when scripted so', async () => {
    await script({ eventsBeforeAnswer: true, delayMs: 500 });
    const order = [];
    const answered = send({ userMessage: 'Early events' }, '/projects/research-chat').then((answer) => {
      order.push('answer');
      return answer;
    });
    const early = await watcher.waitForEvent((e) => e.type === 'agent-status' && e.data.status === 'execution', 'the first status');
    order.push('event');
    const answer = await answered;
    assert.deepEqual(order, ['event', 'answer']);
    assert.equal(early.data.sessionId, answer.body.sessionId);
    assert.deepEqual(early.scope, { sessionId: answer.body.sessionId });
  });

  it('regenerates the latest answer and rewrites an edited message', async () => {
    await script({ chunks: ['One'] });
    const { sessionId } = (await send({ userMessage: 'Question' })).body;
    await runEvents();
    const [question, firstAnswer] = await storedMessages(sessionId);

    let from = lastId();
    await script({ chunks: ['Two'] });
    await send({ userMessage: 'Question', sessionId, regenerate: true });
    const regenerated = await runEvents(from);
    assert.deepEqual(regenerated[0].data, { operation: 'delete', id: firstAnswer.id, sessionId });
    assert.deepEqual((await storedMessages(sessionId)).map((m) => m.content), ['Question', 'Two']);

    from = lastId();
    await send({ userMessage: 'Better question', sessionId, editMessageId: question.id });
    const edited = (await runEvents(from)).map(compact);
    assert.deepEqual(edited.slice(0, 2), ['message:deleted', 'message:user']);
    assert.deepEqual((await storedMessages(sessionId)).map((m) => [m.id === question.id, m.content]), [
      [true, 'Better question'],
      [false, 'Reference answer to: Better question'],
    ]);
  });

  it('refuses to regenerate while a run is in progress', async () => {
    await script({ outcome: 'hold' });
    const { sessionId } = (await send({ userMessage: 'Busy' })).body;
    const refused = await send({ userMessage: 'Busy', sessionId, regenerate: true });
    assert.equal(refused.status, 409);
    assert.equal(refused.body.code, 'run_in_progress');
  });

  it('runs a thread without a project in the team the send names', async () => {
    const answer = await send({ userMessage: 'Draft thread', teamId: demo.team }, '/projects/research-chat');
    const events = await runEvents();
    assert.ok(events.every((event) => event.scope.projectId === undefined && event.scope.sessionId === answer.body.sessionId));
    const drafts = (await service.api('GET', '/chat/sessions/drafts', { token, team: demo.team })).body.sessions;
    assert.deepEqual(drafts.map((s) => s.id), [answer.body.sessionId]);
  });
});
