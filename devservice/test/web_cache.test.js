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

describe('web cache', () => {
  it('clears the cache in steps and ends with nothing left', async () => {
    await service.fixture('cache', { bytes: 4096, files: 4 });
    assert.deepEqual((await service.api('GET', '/cache', { token })).body, { bytes: 4096, clearing: false });
    assert.equal((await service.api('POST', '/cache/clear', { token })).status, 202);
    assert.equal((await service.api('GET', '/cache', { token })).body.clearing, true);
    for (let waited = 0; (await service.api('GET', '/cache', { token })).body.clearing; waited += 50) {
      assert.ok(waited < 5000, 'clearing ended');
      await pause(50);
    }
    assert.deepEqual((await service.api('GET', '/cache', { token })).body, { bytes: 0, clearing: false });
  });
});
