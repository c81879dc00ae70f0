import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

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

describe('scripted tool calls', () => {
  it('lists a waiting call without its script and answers the scripted outcome once', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-call', projectId: demo.project, messages: [] }] });
    const added = await service.fixture('tool-call', {
      sessionId: 'thread-call', name: 'updateProject', args: { changes: [] },
      outcome: { approved: true, applied: false, error: 'The folder already exists.' },
    });
    const { toolCallId } = added.toolCall;
    const listed = (await api('GET', '/chat/sessions/thread-call/research-tool-calls')).body.data;
    assert.deepEqual(listed.map((call) => [call.toolCallId, call.name, 'outcome' in call]), [[toolCallId, 'updateProject', false]]);
    const answer = await api('POST', `/chat/sessions/thread-call/research-tool-calls/${toolCallId}`, { value: { approved: true } });
    assert.deepEqual(answer.body, { value: { approved: true, applied: false, error: 'The folder already exists.' } });
    assert.equal((await api('POST', `/chat/sessions/thread-call/research-tool-calls/${toolCallId}`, { value: {} })).status, 404);
  });

  const refusals = [
    { name: 'args that are a list', body: { sessionId: 'thread-call', name: 'x', args: [] }, status: 400 },
    { name: 'an unknown thread', body: { sessionId: 'thread-none', name: 'x', args: {} }, status: 404 },
  ];
  for (const { name, body, status } of refusals) {
    it(`refuses ${name}`, async () => {
      await service.fixture('seed', { threads: [{ id: 'thread-call', projectId: demo.project, messages: [] }] });
      await assert.rejects(service.fixture('tool-call', body), new RegExp(`answered ${status}`));
    });
  }
});

describe('applying a change set with references', () => {
  it('refuses a selected change that refers to an unselected one, and applies both together', async () => {
    const changes = [
      { id: 'c-spec', ref: 'spec', operation: 'add', target: { kind: 'specification' }, after: { title: 'Checkout' } },
      { id: 'c-ms', operation: 'add', target: { kind: 'milestone' }, after: { title: 'Beta', specificationId: 'ref:spec' } },
    ];
    await service.fixture('seed', {
      threads: [{ id: 'thread-cs', projectId: demo.project, messages: [{ id: 'p', role: 'assistant', content: '', attachments: [{ kind: 'research-change-set', changeSetId: 'cs', changes }] }] }],
    });
    const apply = (ids) => api('POST', `/projects/${demo.project}/research/change-sets/cs/apply`, { selectedChangeIds: ids, clientIntent: 'apply-selected' });
    assert.equal((await apply(['c-ms'])).status, 400);
    assert.deepEqual((await apply(['c-spec', 'c-ms'])).body.appliedChangeIds, ['c-spec', 'c-ms']);
  });
});

describe('applying a change set with scripted outcomes and edits', () => {
  const changes = [
    { id: 'c-1', operation: 'add', target: { kind: 'task' }, after: { title: 'One' } },
    { id: 'c-2', operation: 'add', target: { kind: 'task' }, after: { title: 'Two' }, outcome: 'conflicted' },
    { id: 'c-3', operation: 'add', target: { kind: 'task' }, after: { title: 'Three' }, outcome: 'pending' },
    { id: 'c-4', operation: 'add', target: { kind: 'task' }, after: { title: 'Four' } },
    { id: 'c-5', operation: 'recommend', target: { kind: 'insight' }, reason: 'Advice never waits' },
  ];
  const seedChangeSet = () => service.fixture('seed', {
    threads: [{ id: 'thread-cs', projectId: demo.project, messages: [{ id: 'p', role: 'assistant', content: '', attachments: [{ kind: 'research-change-set', changeSetId: 'cs', changes }] }] }],
  });
  const apply = (body) => api('POST', `/projects/${demo.project}/research/change-sets/cs/apply`, { clientIntent: 'apply-selected', ...body });

  it('answers conflicted and pending changes as scripted, and keeps an edited record', async () => {
    await seedChangeSet();
    const answer = await apply({ selectedChangeIds: ['c-1', 'c-2', 'c-3'], edits: { 'c-1': { title: 'One, edited' } } });
    assert.equal(answer.status, 200);
    assert.deepEqual([answer.body.appliedChangeIds, answer.body.conflictedChangeIds, answer.body.pendingChangeIds], [['c-1'], ['c-2'], ['c-3', 'c-4']]);
    const messages = (await api('GET', '/chat/sessions/thread-cs/messages')).body.messages;
    const stored = messages.find((message) => message.id === 'p').attachments[0].changes;
    assert.deepEqual(stored.map((change) => change.after?.title), ['One, edited', 'Two', 'Three', 'Four', undefined]);
  });

  it('refuses edits of a change that is not selected', async () => {
    await seedChangeSet();
    assert.equal((await apply({ selectedChangeIds: ['c-1'], edits: { 'c-4': { title: 'Sneaked in' } } })).status, 400);
  });
});

