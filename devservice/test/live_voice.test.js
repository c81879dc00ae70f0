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

const call = (method, path, body) => service.api(method, path, { token, team: demo.team, body });

describe('knowledge notes', () => {
  it('creates, lists the titles of and deletes a project note', async () => {
    const created = await call('POST', '/knowledge', { projectId: demo.project, title: 'Buy milk', content: 'Buy milk', kind: 'idea', source: 'manual' });
    assert.equal(created.status, 201);
    assert.equal(created.body.title, 'Buy milk');
    assert.deepEqual((await call('GET', `/knowledge/titles?projectId=${demo.project}`)).body, { titles: [{ title: 'Buy milk' }] });
    assert.equal((await call('DELETE', `/knowledge/${created.body.id}`)).status, 200);
    assert.deepEqual((await call('GET', `/knowledge/titles?projectId=${demo.project}`)).body, { titles: [] });
    assert.equal((await call('DELETE', `/knowledge/${created.body.id}`)).status, 404);
  });

  for (const [field, body] of [
    ['projectId', { title: 'x', kind: 'idea' }],
    ['title', { projectId: demo.project, kind: 'idea' }],
    ['kind', { projectId: demo.project, title: 'x', kind: 'poem' }],
  ]) {
    it(`refuses a note with a bad ${field}`, async () => {
      const answer = await call('POST', '/knowledge', body);
      assert.equal(answer.status, 400);
      assert.match(JSON.stringify(answer.body), new RegExp(field));
    });
  }

  it('hides the notes of another team\'s project', async () => {
    await seedOtherTeam(service);
    await service.fixture('knowledge', { notes: [{ id: 'n-1', projectId: 'project-other', title: 'Secret' }] });
    assert.equal((await call('GET', '/knowledge/titles?projectId=project-other')).status, 404);
    assert.equal((await call('DELETE', '/knowledge/n-1')).status, 404);
  });
});

describe('waiting decisions', () => {
  beforeEach(() => service.fixture('decisions', {
    decisions: [{ id: 'd-1', projectId: demo.project, question: 'Deploy?', options: [{ id: 'allow', label: 'Allow', recommended: true }, { id: 'refuse', label: 'Refuse' }] }],
  }));

  it('lists each decision with its project and the request that answers each option', async () => {
    const { body } = await call('GET', '/activity/decisions');
    assert.equal(body.decisions.length, 1);
    const [decision] = body.decisions;
    assert.equal(decision.projectName, 'Demo project');
    assert.deepEqual(decision.options[1].answer, { path: '/activity/decisions/d-1/answer', method: 'POST', body: { optionId: 'refuse' } });
  });

  it('takes an answer once, and refuses an unknown option', async () => {
    assert.equal((await call('POST', '/activity/decisions/d-1/answer', { optionId: 'maybe' })).status, 400);
    assert.equal((await call('POST', '/activity/decisions/d-1/answer', { optionId: 'refuse' })).status, 200);
    assert.equal((await call('POST', '/activity/decisions/d-1/answer', { optionId: 'refuse' })).status, 404);
    assert.deepEqual((await call('GET', '/activity/decisions')).body, { decisions: [] });
    assert.deepEqual((await service.fixture('decision-answers', undefined, 'GET')).answers, [{ decisionId: 'd-1', optionId: 'refuse' }]);
  });
});

describe('voice intents', () => {
  it('answers the scripted intents in order, then none', async () => {
    await service.fixture('voice-intents', { intents: [{ kind: 'stop' }] });
    assert.deepEqual((await call('POST', '/voice/intent', { heard: 'stop it', live: true, size: 'small' })).body, { intent: { kind: 'stop' } });
    assert.deepEqual((await call('POST', '/voice/intent', { heard: 'stop it', live: true, size: 'small' })).body, { intent: null });
  });

  it('checks the understanding model size', async () => {
    assert.equal((await call('POST', '/voice/intent/prepare', { size: 'huge' })).status, 400);
    assert.deepEqual((await call('POST', '/voice/intent/prepare', { size: 'medium' })).body, { ok: true });
  });
});
