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

const Q = `/projects/${demo.project}/execution-queue`;
const job = (executionId, status, extra = {}) => ({ executionId, status, provider: 'openai', model: 'gpt', ...extra });

describe('execution queue', () => {
  it('answers the active jobs with the time of the snapshot', async () => {
    await service.fixture('queue', { projectId: demo.project, items: [job('e1', 'running'), job('e2', 'queued', { position: 1 }), job('e3', 'done')] });
    const answer = await service.api('GET', Q, { token, team: demo.team });
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body.items.map((item) => item.executionId), ['e1', 'e2']);
    assert.ok(!Number.isNaN(Date.parse(answer.body.snapshotAt)));
  });

  it('hides the queue of a project the user cannot see', async () => {
    const answer = await service.api('GET', '/projects/nothing/execution-queue', { token, team: demo.team });
    assert.equal(answer.status, 404);
  });

  it('publishes updates and snapshots, and an ended job leaves the stored queue', async () => {
    const watcher = await connectedSocket(service, token, { team: demo.team, eventTypes: ['execution:queue'] });
    try {
      await service.fixture('queue', { projectId: demo.project, items: [job('e1', 'queued')], publish: true });
      await service.fixture('queue', { projectId: demo.project, update: job('e1', 'done') });
      const snapshot = await watcher.waitForEvent((event) => event.data?.kind === 'snapshot', 'the snapshot');
      assert.deepEqual(snapshot.data.items.map((item) => item.executionId), ['e1']);
      const update = await watcher.waitForEvent((event) => event.data?.kind === 'update', 'the update');
      assert.deepEqual([update.data.projectId, update.data.item.status], [demo.project, 'done']);
      const answer = await service.api('GET', Q, { token, team: demo.team });
      assert.deepEqual(answer.body.items, []);
    } finally {
      watcher.close();
    }
  });
});
