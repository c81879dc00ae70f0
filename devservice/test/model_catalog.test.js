import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { connectedSocket } from './support/sockets.js';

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
const modelsPath = '/config/providers/provider-openrouter/models';

async function memberToken() {
  await service.fixture('seed', {
    users: [{ id: 'user-member', name: 'Member', email: 'member@quorbital.test' }],
    teams: [{ id: demo.team, name: 'Demo team', members: [{ userId: 'user-member', role: 'member' }] }],
  });
  return signIn(service, { userId: 'user-member' });
}

describe('agent providers and their models', () => {
  it('lists the providers and a model list with its sync time', async () => {
    const providers = (await asDemo('GET', '/agent-providers')).body;
    assert.deepEqual(providers.map(({ id, name, type }) => ({ id, name, type })), [
      { id: 'provider-openrouter', name: 'OpenRouter', type: 'openrouter' },
      { id: 'provider-local', name: 'Local models', type: 'local' },
    ]);
    const list = (await asDemo('GET', modelsPath)).body;
    assert.ok(Date.parse(list.syncedAt));
    assert.equal(list.lastError, null);
    const sonnet = list.models.find((model) => model.id === 'anthropic/claude-sonnet-4');
    assert.deepEqual(
      { contextLength: sonnet.contextLength, contextSource: sonnet.contextSource, imagesSource: sonnet.imagesSource },
      { contextLength: 200_000, contextSource: 'provider', imagesSource: 'provider' },
    );
    assert.equal(list.models.find((model) => model.id === 'mistralai/mistral-retired').missing, true);
    const local = (await asDemo('GET', '/config/providers/provider-local/models')).body;
    assert.equal(local.syncedAt, null);
    assert.equal(local.models[0].contextSource, 'default');
  });

  it('answers 404 for a provider it does not know', async () => {
    const answer = await asDemo('GET', '/config/providers/provider-unknown/models');
    assert.equal(answer.status, 404);
    assert.equal(answer.body.error, 'Provider not found');
  });

  it('refreshes a list and tells the scope\'s sockets that it was synced', async () => {
    const client = await connectedSocket(service, token, { team: demo.team, eventTypes: ['provider-models:synced'] });
    try {
      const refreshed = (await asDemo('POST', `${modelsPath}/refresh`)).body;
      const event = await client.waitForEvent((candidate) => candidate.type === 'provider-models:synced');
      assert.deepEqual(event.data, { providerId: 'provider-openrouter', syncedAt: refreshed.syncedAt });
    } finally {
      client.close();
    }
  });

  it('overrides the context window and the image reading of one model, and drops the overrides', async () => {
    const id = 'qwen/qwen3-coder';
    const context = (await asDemo('PUT', `${modelsPath}/override`, { model: id, contextLength: 65_536 })).body;
    assert.deepEqual(
      { contextLength: context.contextLength, contextSource: context.contextSource, overrideContextLength: context.overrideContextLength },
      { contextLength: 65_536, contextSource: 'override', overrideContextLength: 65_536 },
    );
    const images = (await asDemo('PUT', `${modelsPath}/override`, { model: id, supportsImages: true })).body;
    assert.deepEqual(
      { supportsImages: images.supportsImages, imagesSource: images.imagesSource, contextLength: images.contextLength },
      { supportsImages: true, imagesSource: 'override', contextLength: 65_536 },
    );
    const detectedImages = (await asDemo('PUT', `${modelsPath}/override`, { model: id, supportsImages: null })).body;
    assert.deepEqual([detectedImages.supportsImages, detectedImages.imagesSource], [false, 'provider']);
    const detectedContext = (await asDemo('DELETE', `${modelsPath}/override`, { model: id })).body;
    assert.deepEqual([detectedContext.contextLength, detectedContext.contextSource, detectedContext.overrideContextLength], [262_144, 'provider', null]);
    const listed = (await asDemo('GET', modelsPath)).body.models.find((model) => model.id === id);
    assert.equal(listed.contextSource, 'provider');
  });

  const refusedOverrides = [
    { name: 'a context window of 0', body: { model: 'qwen/qwen3-coder', contextLength: 0 }, status: 400 },
    { name: 'both settings at once', body: { model: 'qwen/qwen3-coder', contextLength: 10, supportsImages: true }, status: 400 },
    { name: 'a model the provider does not list', body: { model: 'nobody/nothing', contextLength: 10 }, status: 404 },
  ];
  for (const c of refusedOverrides) {
    it(`refuses an override with ${c.name}`, async () => {
      assert.equal((await asDemo('PUT', `${modelsPath}/override`, c.body)).status, c.status);
    });
  }

  it('tests a listed model and refuses one the provider no longer offers', async () => {
    assert.deepEqual((await asDemo('POST', `${modelsPath}/test`, { model: 'qwen/qwen3-coder' })).body, { ok: true, model: 'qwen/qwen3-coder' });
    const missing = await asDemo('POST', `${modelsPath}/test`, { model: 'mistralai/mistral-retired' });
    assert.equal(missing.status, 400);
    assert.equal(missing.body.error, 'The model did not answer');
  });

  it('lets a plain member read but not change the lists', async () => {
    const member = await memberToken();
    const asMember = (method, path, body) => service.api(method, path, { body, token: member, team: demo.team });
    assert.equal((await asMember('GET', modelsPath)).status, 200);
    assert.equal((await asMember('POST', `${modelsPath}/refresh`)).status, 403);
    assert.equal((await asMember('PUT', `${modelsPath}/override`, { model: 'qwen/qwen3-coder', contextLength: 10 })).status, 403);
  });
});

describe('model registries', () => {
  it('creates, lists, updates and deletes a registry', async () => {
    const created = await asDemo('POST', '/config/model-registries', {
      name: 'Remote', roles: { fast: { provider: 'provider-openrouter', model: 'qwen/qwen3-coder' } },
    });
    assert.equal(created.status, 201);
    assert.deepEqual(created.body.roles, { fast: { provider: 'provider-openrouter', model: 'qwen/qwen3-coder' } });
    const { id } = created.body;
    const updated = (await asDemo('PUT', `/config/model-registries/${id}`, { name: 'Remote 2', roles: {} })).body;
    assert.deepEqual([updated.id, updated.name, updated.roles], [id, 'Remote 2', {}]);
    assert.deepEqual((await asDemo('GET', '/config/model-registries')).body.map((registry) => registry.name), ['Remote 2']);
    assert.deepEqual((await asDemo('DELETE', `/config/model-registries/${id}`)).body, { ok: true });
    assert.deepEqual((await asDemo('GET', '/config/model-registries')).body, []);
    assert.equal((await asDemo('DELETE', `/config/model-registries/${id}`)).status, 404);
  });

  const refusals = [
    { name: 'without a name', body: { roles: {} }, details: 'name is required' },
    { name: 'with an unknown role', body: { name: 'X', roles: { huge: { provider: 'p', model: 'm' } } }, details: 'roles.huge is not a role; use fast, simple, medium, complex' },
    { name: 'with a role without a model', body: { name: 'X', roles: { fast: { provider: 'p' } } }, details: 'model is required' },
  ];
  for (const c of refusals) {
    it(`refuses a registry ${c.name}`, async () => {
      const answer = await asDemo('POST', '/config/model-registries', c.body);
      assert.equal(answer.status, 400);
      assert.equal(answer.body.details, c.details);
    });
  }
});
