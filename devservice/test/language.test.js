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

describe('interface language preference', () => {
  it('offers the languages, starts without a preference and keeps one across team scopes', async () => {
    const first = await service.api('GET', '/config/language', { token });
    assert.equal(first.status, 200);
    assert.deepEqual(first.body.languages.map((entry) => entry.code), ['en', 'ru']);
    assert.equal(first.body.language, '');
    assert.equal((await service.api('PUT', '/config/language', { token, body: { language: 'ru' } })).status, 200);
    const inTeam = await service.api('GET', '/config/language', { token, team: demo.team });
    assert.equal(inTeam.body.language, 'ru');
  });

  it('refuses a code it does not offer and a request without session', async () => {
    assert.equal((await service.api('PUT', '/config/language', { token, body: { language: 'xx' } })).status, 400);
    assert.equal((await service.api('GET', '/config/language')).status, 401);
  });
});
