import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, seedOtherTeam, signIn } from './support/sign_in.js';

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

function seedThread(thread) {
  return service.fixture('seed', { threads: [{ projectId: demo.project, ...thread }] });
}

const numbered = (count, make) => Array.from({ length: count }, (_, i) => make(i + 1));

describe('thread sessions', () => {
  it('creates project threads and drafts and lists each where it belongs', async () => {
    const inProject = await api('POST', '/chat/sessions', { projectId: demo.project, metadata: { actionMode: 'act' } });
    assert.equal(inProject.status, 201);
    assert.equal(inProject.body.projectId, demo.project);
    assert.deepEqual(inProject.body.metadata, { actionMode: 'act' });
    const draft = await api('POST', '/chat/sessions/drafts', { metadata: {} });
    assert.equal(draft.body.projectId, undefined);

    const projectList = (await api('GET', `/chat/sessions/project/${demo.project}`)).body.sessions;
    assert.deepEqual(projectList.map((s) => s.id), [inProject.body.id]);
    const drafts = (await api('GET', '/chat/sessions/drafts')).body.sessions;
    assert.deepEqual(drafts.map((s) => s.id), [draft.body.id]);
    assert.equal((await api('GET', `/chat/sessions/${draft.body.id}`)).body.id, draft.body.id);

    assert.deepEqual((await api('POST', `/chat/sessions/${draft.body.id}/project`, { projectId: demo.project })).body.ok, true);
    const moved = (await api('GET', `/chat/sessions/project/${demo.project}`)).body.sessions;
    assert.deepEqual(new Set(moved.map((s) => s.id)), new Set([inProject.body.id, draft.body.id]));

    assert.deepEqual((await api('DELETE', `/chat/sessions/${draft.body.id}`)).body, { ok: true });
    assert.equal((await api('GET', `/chat/sessions/${draft.body.id}`)).status, 404);
  });

  it('changes the pace and drops the work target of a thread', async () => {
    const { threads } = await seedThread({ metadata: { workTarget: { kind: 'task', id: 't1' }, effort: 'high' } });
    assert.equal((await api('PATCH', `/chat/sessions/${threads[0]}/action-mode`, { actionMode: 'planning' })).status, 200);
    assert.equal((await api('DELETE', `/chat/sessions/${threads[0]}/work-target`)).status, 200);
    assert.deepEqual((await api('GET', `/chat/sessions/${threads[0]}`)).body.metadata, { effort: 'high', actionMode: 'planning' });
  });

  it('pages messages from the newest, each page oldest first', async () => {
    const { threads } = await seedThread({
      messages: numbered(250, (n) => ({ id: `m${n}`, role: n % 2 ? 'user' : 'assistant', content: `message ${n}` })),
    });
    const page = async (query) => (await api('GET', `/chat/sessions/${threads[0]}/messages?${query}`)).body;
    const ids = (body) => body.messages.map((m) => m.id);
    const cases = [
      { query: 'limit=100&offset=0', first: 'm151', last: 'm250', hasMore: true },
      { query: 'limit=100&offset=100', first: 'm51', last: 'm150', hasMore: true },
      { query: 'limit=100&offset=200', first: 'm1', last: 'm50', hasMore: false },
      { query: 'limit=10', first: 'm241', last: 'm250', hasMore: true },
      { query: 'offset=300', first: undefined, last: undefined, hasMore: false },
    ];
    for (const c of cases) {
      const body = await page(c.query);
      assert.equal(ids(body)[0], c.first, c.query);
      assert.equal(ids(body).at(-1), c.last, c.query);
      assert.equal(body.hasMore, c.hasMore, c.query);
    }
  });

  it('pages research events by sequence with a cursor', async () => {
    const { threads } = await seedThread({ researchEvents: numbered(130, (n) => ({ type: 'agent.text', metadata: { n } })) });
    const first = (await api('GET', `/chat/sessions/${threads[0]}/research-events?afterSequence=0&limit=100`)).body;
    assert.deepEqual([first.data.length, first.data[0].sequence, first.hasMore, first.nextCursor], [100, 1, true, 100]);
    const second = (await api('GET', `/chat/sessions/${threads[0]}/research-events?afterSequence=100&limit=100`)).body;
    assert.deepEqual([second.data.length, second.data[0].sequence, second.hasMore, second.nextCursor], [30, 101, false, 130]);
    const none = (await api('GET', `/chat/sessions/${threads[0]}/research-events?afterSequence=130`)).body;
    assert.deepEqual(none, { data: [], hasMore: false, nextCursor: null });
  });

  it('starts a page right after any cursor, inside or past the history', async () => {
    const { threads } = await seedThread({ researchEvents: numbered(130, (n) => ({ type: 'agent.text', metadata: { n } })) });
    const cases = [
      { after: 55, limit: 10, first: 56, count: 10, hasMore: true, nextCursor: 65 },
      { after: 120, limit: 10, first: 121, count: 10, hasMore: false, nextCursor: 130 },
      { after: 125, limit: 100, first: 126, count: 5, hasMore: false, nextCursor: 130 },
      { after: 129, limit: 1, first: 130, count: 1, hasMore: false, nextCursor: 130 },
      { after: 500, limit: 100, first: undefined, count: 0, hasMore: false, nextCursor: null },
    ];
    for (const c of cases) {
      const page = (await api('GET', `/chat/sessions/${threads[0]}/research-events?afterSequence=${c.after}&limit=${c.limit}`)).body;
      assert.deepEqual([page.data[0]?.sequence, page.data.length, page.hasMore, page.nextCursor], [c.first, c.count, c.hasMore, c.nextCursor], `after ${c.after}`);
    }
  });

  it('keeps an id with an encoded slash as one path segment', async () => {
    await seedThread({ id: 'a/b', messages: [{ id: 'm/1', role: 'user', content: 'hello' }] });
    assert.equal((await api('GET', '/chat/sessions/a%2Fb')).body.id, 'a/b');
    assert.equal((await api('GET', '/chat/sessions/a/b')).status, 404);
    assert.deepEqual((await api('DELETE', '/chat/sessions/a%2Fb/messages/m%2F1/research-delete')).body, { ok: true });
    assert.deepEqual((await api('GET', '/chat/sessions/a%2Fb/messages')).body.messages, []);
  });

  it('hides the threads of another team', async () => {
    const { threads } = await seedThread({});
    const otherToken = await seedOtherTeam(service);
    const answer = await service.api('GET', `/chat/sessions/${threads[0]}`, { token: otherToken, team: 'team-other' });
    assert.equal(answer.status, 404);
  });
});

describe('tool calls and change sets', () => {
  it('resolves a pending tool call once', async () => {
    const { threads } = await seedThread({ toolCalls: [{ toolCallId: 'call-1', name: 'createTask', args: { title: 'T' } }] });
    const pending = (await api('GET', `/chat/sessions/${threads[0]}/research-tool-calls`)).body.data;
    assert.deepEqual(pending.map((call) => [call.toolCallId, call.name]), [['call-1', 'createTask']]);
    const resolved = await api('POST', `/chat/sessions/${threads[0]}/research-tool-calls/call-1`, { value: { approved: true } });
    assert.deepEqual(resolved.body, { value: { approved: true, applied: true } });
    assert.deepEqual((await api('GET', `/chat/sessions/${threads[0]}/research-tool-calls`)).body.data, []);
    assert.equal((await api('POST', `/chat/sessions/${threads[0]}/research-tool-calls/call-1`, { value: {} })).status, 404);
  });

  it('applies chosen changes of a change set and records cancellations and resolutions', async () => {
    const { threads } = await seedThread({
      messages: [
        {
          id: 'proposal',
          role: 'assistant',
          content: 'Here is a plan',
          attachments: [{ kind: 'research-change-set', changeSetId: 'cs-1', changes: [{ id: 'c1' }, { id: 'c2' }] }],
        },
      ],
    });
    const apply = (ids) => api('POST', `/projects/${demo.project}/research/change-sets/cs-1/apply`, { selectedChangeIds: ids, clientIntent: 'apply-selected' });
    assert.deepEqual((await apply(['c1'])).body, {
      proposalMessageId: 'proposal',
      appliedChangeIds: ['c1'],
      conflictedChangeIds: [],
      pendingChangeIds: ['c2'],
    });
    assert.deepEqual((await apply(['c2'])).body.pendingChangeIds, []);
    assert.equal((await apply(['c9'])).status, 400);
    assert.equal((await api('POST', `/projects/${demo.project}/research/change-sets/cs-missing/apply`, { selectedChangeIds: [] })).status, 404);

    assert.equal((await api('POST', `/projects/${demo.project}/research/messages/proposal/cancel`)).status, 200);
    assert.equal((await api('POST', `/projects/${demo.project}/research/messages/proposal/resolve-specification`, { specificationId: 's1' })).status, 200);
    const kinds = (await api('GET', `/chat/sessions/${threads[0]}/messages`)).body.messages.flatMap((m) => m.attachments.map((a) => a.kind));
    assert.deepEqual(kinds, [
      'research-change-set',
      'research-apply-result',
      'research-apply-result',
      'research-cancellation',
      'research-suggestion-resolution',
    ]);
  });
});

describe('thread request validation', () => {
  const cases = [
    { name: 'a message page limit of 0', method: 'GET', path: (t) => `/chat/sessions/${t}/messages?limit=0`, status: 400, details: 'limit must be an integer from 1 to 100' },
    { name: 'a message page limit above 100', method: 'GET', path: (t) => `/chat/sessions/${t}/messages?limit=101`, status: 400, details: 'limit must be an integer from 1 to 100' },
    { name: 'a negative offset', method: 'GET', path: (t) => `/chat/sessions/${t}/messages?offset=-1`, status: 400 },
    { name: 'a fractional offset', method: 'GET', path: (t) => `/chat/sessions/${t}/messages?offset=1.5`, status: 400 },
    { name: 'a cursor that is not a number', method: 'GET', path: (t) => `/chat/sessions/${t}/research-events?afterSequence=abc`, status: 400, details: 'afterSequence must be an integer from 0 to 9007199254740991' },
    { name: 'a thread without a project id', method: 'POST', path: () => '/chat/sessions', body: {}, status: 400, details: 'projectId is required' },
    { name: 'a thread in a project of another team', method: 'POST', path: () => '/chat/sessions', body: { projectId: 'project-elsewhere' }, status: 404 },
    { name: 'metadata that is a list', method: 'POST', path: () => '/chat/sessions', body: { projectId: demo.project, metadata: [] }, status: 400, details: 'metadata must be an object' },
    { name: 'an unknown pace', method: 'PATCH', path: (t) => `/chat/sessions/${t}/action-mode`, body: { actionMode: 'fast' }, status: 400, details: 'actionMode must be one of planning, act, auto' },
    { name: 'a move without a project', method: 'POST', path: (t) => `/chat/sessions/${t}/project`, body: {}, status: 400, details: 'projectId is required' },
    { name: 'a tool call answer without a value', method: 'POST', path: (t) => `/chat/sessions/${t}/research-tool-calls/call-1`, body: {}, status: 400, details: 'value is required' },
    { name: 'a send without text', method: 'POST', path: () => `/projects/${demo.project}/research/chat`, body: { userMessage: '  ' }, status: 400, details: 'userMessage must not be empty' },
    { name: 'a send whose text is a number', method: 'POST', path: () => `/projects/${demo.project}/research/chat`, body: { userMessage: 5 }, status: 400, details: 'userMessage must be a string' },
    { name: 'a send with an unknown effort', method: 'POST', path: () => '/projects/research-chat', body: { userMessage: 'x', effort: 'max' }, status: 400, details: 'effort must be one of low, medium, high' },
    { name: 'a send that regenerates and edits at once', method: 'POST', path: () => '/projects/research-chat', body: { userMessage: 'x', regenerate: true, editMessageId: 'm' }, status: 400 },
    { name: 'a send to an unknown thread', method: 'POST', path: () => `/projects/${demo.project}/research/chat`, body: { userMessage: 'x', sessionId: 'thread-missing' }, status: 404 },
    { name: 'a draft send to a project thread', method: 'POST', path: () => '/projects/research-chat', body: { userMessage: 'x', sessionId: '$thread' }, status: 404 },
    { name: 'a draft send for a team the user is not in', method: 'POST', path: () => '/projects/research-chat', body: { userMessage: 'x', teamId: 'team-elsewhere' }, status: 403 },
    { name: 'a stop of an unknown thread', method: 'POST', path: () => `/projects/${demo.project}/research/sessions/thread-missing/stop`, status: 404 },
    { name: 'an unknown thread', method: 'GET', path: () => '/chat/sessions/thread-missing', status: 404 },
  ];
  for (const c of cases) {
    it(`refuses ${c.name}`, async () => {
      const { threads } = await seedThread({});
      const body = c.body?.sessionId === '$thread' ? { ...c.body, sessionId: threads[0] } : c.body;
      const answer = await api(c.method, c.path(threads[0]), body);
      assert.equal(answer.status, c.status);
      if (c.details) assert.equal(answer.body.details, c.details);
    });
  }
});
