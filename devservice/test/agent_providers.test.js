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

const asDemo = (method, path, body) => service.api(method, path, { body, token, team: demo.team });
const key = 'sk-or-secret-typed-key';

describe('agent providers', () => {
  it('creates, renames and deletes a provider without ever answering its key', async () => {
    const created = await asDemo('POST', '/agent-providers', { name: ' Router ', status: 'active', type: 'openrouter', config: { apiKey: key } });
    assert.equal(created.status, 201);
    assert.equal(created.body.name, 'Router');
    assert.equal(created.body.apiKeySet, true);
    const renamed = await asDemo('PATCH', `/agent-providers/${created.body.id}`, { name: 'Renamed', type: 'openrouter', config: {} });
    assert.equal(renamed.body.apiKeySet, true, 'a rename without a key keeps the stored key');
    const listed = await asDemo('GET', '/agent-providers');
    assert.ok(listed.body.some((provider) => provider.name === 'Renamed'));
    assert.ok(!JSON.stringify([created.body, renamed.body, listed.body]).includes(key));
    assert.equal((await asDemo('DELETE', `/agent-providers/${created.body.id}`)).status, 200);
    assert.ok(!(await asDemo('GET', '/agent-providers')).body.some((provider) => provider.id === created.body.id));
    const logged = JSON.stringify(await service.fixture('requests', undefined, 'GET'));
    assert.ok(!logged.includes(key), 'the request log masks the key');
  });

  for (const [what, body] of [
    ['an empty name', { name: ' ', type: 'local' }],
    ['a name over 200 characters', { name: 'x'.repeat(201), type: 'local' }],
    ['an unknown type', { name: 'P', type: 'anthropic' }],
    ['an address without http', { name: 'P', type: 'openai', config: { url: 'file:///etc/passwd' } }],
  ]) {
    it(`refuses ${what}`, async () => {
      assert.equal((await asDemo('POST', '/agent-providers', body)).status, 400);
    });
  }
});
