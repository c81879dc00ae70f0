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

const call = (method, path, body) => service.api(method, path, { token, team: demo.team, body });

describe('decisions', () => {
  it('lists a full decision with the answers it was given, hostile ones as they are', async () => {
    await service.fixture('decisions', {
      decisions: [{
        id: 'd-1', projectId: demo.project, question: 'Ship?', cause: 'Tests pass', taskId: 'task-1', runId: '7', source: 'run',
        deadlineAt: '2026-05-01T00:00:00.000Z', evidence: [{ label: 'Checks', tab: 'checks', checkId: 'c1' }],
        options: [
          { id: 'yes', label: 'Ship it', hint: 'Merges now', recommended: true, answer: { path: '/decisions/d-1/answer', method: 'POST', body: { optionId: 'yes' } } },
          { id: 'away', label: 'Elsewhere', answer: { path: 'https://elsewhere.test/x', method: 'POST' } },
        ],
      }],
    });
    const [decision] = (await call('GET', '/activity/decisions')).body.decisions;
    assert.deepEqual([decision.cause, decision.taskId, decision.source, decision.evidence[0].tab], ['Tests pass', 'task-1', 'run', 'checks']);
    assert.deepEqual(decision.options.map((option) => [option.hint, option.answer.path]), [['Merges now', '/decisions/d-1/answer'], [undefined, 'https://elsewhere.test/x']]);
  });

  it('takes an answer at /decisions/{id}/answer once and forgets the decision', async () => {
    await service.fixture('decisions', { decisions: [{ id: 'd-1', projectId: demo.project, question: 'Ship?', options: [{ id: 'yes', label: 'Yes' }] }] });
    assert.equal((await call('POST', '/decisions/d-1/answer', { optionId: 'no' })).status, 400);
    assert.equal((await call('POST', '/decisions/d-1/answer', { optionId: 'yes' })).status, 200);
    assert.equal((await call('POST', '/decisions/d-1/answer', { optionId: 'yes' })).status, 404);
    assert.deepEqual((await call('GET', '/activity/decisions')).body, { decisions: [] });
  });
});
