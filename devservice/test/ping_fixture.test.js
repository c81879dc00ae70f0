import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { request } from './support/http.js';

let service;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());

// The open packet that a new event socket receives first.
async function openPacket() {
  const ws = new WebSocket(`ws://127.0.0.1:${service.port}/api/v1/ws/events/?EIO=4&transport=websocket`);
  try {
    const frame = await new Promise((resolve, reject) => {
      ws.addEventListener('message', (message) => resolve(message.data), { once: true });
      ws.addEventListener('error', reject, { once: true });
    });
    assert.equal(frame[0], '0');
    return JSON.parse(frame.slice(1));
  } finally {
    ws.close();
  }
}

describe('heartbeat fixture', () => {
  it('announces the new ping values to sockets that connect afterwards', async () => {
    const before = await openPacket();
    assert.deepEqual([before.pingInterval, before.pingTimeout], [25000, 20000]);
    assert.deepEqual(await service.fixture('ping', { intervalMs: 1000, timeoutMs: 500 }), { ok: true });
    const after = await openPacket();
    assert.deepEqual([after.pingInterval, after.pingTimeout], [1000, 500]);
  });

  it('refuses values out of range', async () => {
    for (const body of [{ intervalMs: 50, timeoutMs: 500 }, { intervalMs: 1000 }, { intervalMs: 1000, timeoutMs: 'x' }]) {
      const answer = await request(service.origin, 'POST', '/__fixture/ping', { body });
      assert.equal(answer.status, 400, JSON.stringify(body));
    }
  });
});
