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

describe('reading one knowledge entry', () => {
  it('answers an entry of a visible project with its content and source, and hides the others', async () => {
    await service.fixture('knowledge', { notes: [{ id: 'k-1', projectId: demo.project, title: 'Cache rule', content: 'Keep it warm.', source: 'docs/cache.md' }] });
    const entry = await service.api('GET', '/knowledge/k-1', { token, team: demo.team });
    assert.equal(entry.status, 200);
    assert.deepEqual([entry.body.title, entry.body.content, entry.body.source], ['Cache rule', 'Keep it warm.', 'docs/cache.md']);
    assert.ok(!Number.isNaN(Date.parse(entry.body.createdAt)));
    assert.equal((await service.api('GET', '/knowledge/k-1', { token })).status, 404);
    assert.equal((await service.api('GET', '/knowledge/k-none', { token, team: demo.team })).status, 404);
    assert.equal((await service.api('GET', `/knowledge/titles?projectId=${demo.project}`, { token, team: demo.team })).status, 200);
  });
});
