import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { signIn } from './support/sign_in.js';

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

const call = (method, path, body) => service.api(method, path, { token, body });

describe('web search settings', () => {
  it('stores a search API key without ever answering it, and keeps it when none is sent', async () => {
    const saved = await call('PUT', '/config/web-search', { backend: 'api', api: 'tavily', apiKey: 'tvly-secret' });
    assert.deepEqual(saved.body, { backend: 'api', api: 'tavily', providerId: null, model: null, apiKeySet: true });
    assert.equal((await call('PUT', '/config/web-search', { backend: 'api', api: 'brave' })).body.apiKeySet, true);
    assert.ok(!JSON.stringify((await call('GET', '/config/web-search')).body).includes('tvly-secret'));
  });

  it('refuses a search API without a key and a provider that has no built-in search', async () => {
    assert.equal((await call('PUT', '/config/web-search', { backend: 'api', api: 'brave' })).status, 400);
    assert.equal((await call('PUT', '/config/web-search', { backend: 'provider', providerId: 'provider-local' })).status, 400);
    assert.equal((await call('PUT', '/config/web-search', { backend: 'provider', providerId: 'provider-openrouter' })).status, 200);
  });
});
