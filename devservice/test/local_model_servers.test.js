import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { setTimeout as pause } from 'node:timers/promises';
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

const call = (method, path) => service.api(method, path, { token });
const stateOf = async (role) => (await call('GET', '/config/local-models/servers')).body.servers.find((server) => server.role === role);

describe('local model servers', () => {
  it('restarts a server through starting to running, and stops it', async () => {
    await service.fixture('local-model-servers', { scope: { userId: 'user-demo' }, servers: [{ role: 'embedding', status: 'stopped', modelPath: '/m.gguf' }] });
    const restarted = await call('POST', '/config/local-models/servers/embedding/restart');
    assert.equal(restarted.body.servers[0].status, 'starting');
    for (let waited = 0; (await stateOf('embedding')).status !== 'running'; waited += 50) {
      assert.ok(waited < 5000, 'the server came up');
      await pause(50);
    }
    assert.equal((await call('POST', '/config/local-models/servers/embedding/stop')).body.servers[0].status, 'stopped');
  });

  it('answers a start that fails with 500 and keeps the list', async () => {
    await service.fixture('local-model-servers', { scope: { userId: 'user-demo' }, servers: [{ role: 'systemOne', status: 'stopped' }], failingStart: 'systemOne' });
    assert.equal((await call('POST', '/config/local-models/servers/systemOne/restart')).status, 500);
    assert.equal((await stateOf('systemOne')).status, 'stopped');
    assert.equal((await call('POST', '/config/local-models/servers/nobody/stop')).status, 404);
  });
});
