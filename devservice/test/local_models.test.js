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

describe('local model downloads', () => {
  it('reports the embedding download as progress events and answers when the model is stored', async () => {
    assert.equal((await asDemo('GET', '/config/local-models/embedding')).body.downloaded, false);
    const client = await connectedSocket(service, token, { team: demo.team, eventTypes: ['local-model:download-progress'] });
    try {
      const answer = await asDemo('POST', '/config/local-models/embedding/download', {});
      assert.deepEqual(answer.body, { ok: true, model: 'nomic-embed-text-v1.5' });
      const last = await client.waitForEvent((event) => event.data.status === 'complete');
      const progress = client.events.filter((event) => event.type === 'local-model:download-progress').map((event) => event.data);
      assert.deepEqual(progress[0], { model: 'embedding', status: 'downloading', downloadedBytes: 0, totalBytes: 0 });
      assert.equal(progress.length, 6);
      assert.ok(progress.slice(1, 5).every((entry, index) => entry.downloadedBytes < entry.totalBytes && (index === 0 || entry.downloadedBytes > progress[index].downloadedBytes)));
      assert.equal(last.data.downloadedBytes, last.data.totalBytes);
    } finally {
      client.close();
    }
    const status = (await asDemo('GET', '/config/local-models/embedding')).body;
    assert.equal(status.downloaded, true);
    assert.ok(status.modelPath.endsWith('/.models/nomic-embed-text-v1.5.Q8_0.gguf'), status.modelPath);
    assert.deepEqual((await asDemo('GET', '/config/local-models/embedding/download-progress')).body, {
      status: 'complete', downloadedBytes: status.sizeBytes, totalBytes: status.sizeBytes,
    });
  });

  it('downloads the chosen size of the understanding model', async () => {
    const before = (await asDemo('GET', '/config/local-models/system-one')).body.models;
    assert.deepEqual(before.map(({ size, downloaded }) => [size, downloaded]), [['small', false], ['medium', false]]);
    await asDemo('POST', '/config/local-models/system-one/download', { size: 'medium' });
    const after = (await asDemo('GET', '/config/local-models/system-one')).body.models;
    assert.deepEqual(after.map(({ size, downloaded }) => [size, downloaded]), [['small', false], ['medium', true]]);
    assert.equal((await asDemo('POST', '/config/local-models/system-one/download', { size: 'huge' })).status, 400);
  });

  it('refuses a second download of the same model while one runs', async () => {
    const first = asDemo('POST', '/config/local-models/embedding/download', {});
    await new Promise((resolve) => setTimeout(resolve, 30));
    const second = await asDemo('POST', '/config/local-models/embedding/download', {});
    assert.equal(second.status, 409);
    assert.equal(second.body.code, 'download_running');
    assert.equal((await first).status, 200);
  });

  it('leaves downloads to those who may control the host', async () => {
    await service.fixture('seed', {
      users: [{ id: 'user-member', name: 'Member', email: 'member@quorbital.test' }],
      teams: [{ id: demo.team, name: 'Demo team', members: [{ userId: 'user-member', role: 'member' }] }],
    });
    const member = await signIn(service, { userId: 'user-member' });
    const answer = await service.api('POST', '/config/local-models/embedding/download', { body: {}, token: member, team: demo.team });
    assert.equal(answer.status, 403);
    assert.equal(answer.body.code, 'permission_denied');
  });
});
