import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { ticketFor } from './support/sockets.js';

const pingIntervalMs = 300;
const frameWaitMs = 10_000;
let service;
let token;
const opened = [];
before(async () => {
  service = await startDevservice({ args: ['--ping-interval', String(pingIntervalMs)] });
});
after(() => service.stop());
beforeEach(async () => {
  for (const socket of opened.splice(0)) socket.close();
  await service.fixture('reset', {});
  token = await signIn(service);
});

// A WebSocket that speaks the Engine.IO and Socket.IO text frames by hand, as the native client does.
function rawSocket(path = '/api/v1/ws/events/?EIO=4&transport=websocket') {
  const ws = new WebSocket(`ws://127.0.0.1:${service.port}${path}`);
  opened.push(ws);
  const frames = [];
  const waiters = [];
  ws.addEventListener('message', (message) => {
    frames.push(message.data);
    waiters.splice(0).forEach((wake) => wake());
  });
  const closed = new Promise((resolve) => ws.addEventListener('close', resolve));
  ws.addEventListener('close', () => waiters.splice(0).forEach((wake) => wake()));
  const opening = new Promise((resolve, reject) => {
    ws.addEventListener('open', resolve);
    ws.addEventListener('error', reject);
  });

  async function next(accept = () => true) {
    const deadline = Date.now() + frameWaitMs;
    for (;;) {
      const index = frames.findIndex(accept);
      if (index >= 0) return frames.splice(index, 1)[0];
      if (ws.readyState === WebSocket.CLOSED) throw new Error('the socket closed');
      if (Date.now() > deadline) throw new Error('no frame arrived');
      await new Promise((resolve) => {
        waiters.push(resolve);
        setTimeout(resolve, 50);
      });
    }
  }

  return { ws, frames, next, closed, opening, send: (text) => ws.send(text) };
}

const connectPacket = (ticket, lastEventId) =>
  `40${JSON.stringify({ eventTypes: ['agent-status', 'notification:created'], ...(lastEventId ? { lastEventId } : {}), ticket })}`;

async function handshake(socket, ticket, lastEventId) {
  await socket.opening;
  const open = JSON.parse((await socket.next()).slice(1));
  socket.send(connectPacket(ticket, lastEventId));
  const acknowledged = await socket.next((frame) => frame.startsWith('4'));
  return { open, acknowledged };
}

const isEvent = (frame) => frame.startsWith('42');
const eventPayload = (frame) => {
  const [name, payload] = JSON.parse(frame.slice(2));
  assert.equal(name, 'sse:event');
  return payload;
};

describe('raw Engine.IO frames', () => {
  it('opens, connects with the connect packet, resumes, delivers events and keeps the heartbeat', async () => {
    await service.fixture('emit', { type: 'notification:created', data: { n: 1 } });
    await service.fixture('emit', { type: 'notification:created', data: { n: 2 } });
    const socket = rawSocket();
    const { open, acknowledged } = await handshake(socket, await ticketFor(service, token, demo.team), '1');
    assert.equal(open.pingInterval, pingIntervalMs);
    assert.equal(typeof open.sid, 'string');
    assert.match(acknowledged, /^40\{"sid":"[^"]+"\}$/);

    const replayed = eventPayload(await socket.next(isEvent));
    assert.deepEqual(replayed, { id: '2', type: 'notification:created', data: { n: 2 } });

    await service.fixture('emit', { type: 'notification:created', data: { n: 3 } });
    assert.deepEqual(eventPayload(await socket.next(isEvent)).data, { n: 3 });

    for (let beat = 0; beat < 3; beat += 1) {
      assert.equal(await socket.next((frame) => frame === '2'), '2');
      socket.send('3');
    }
    assert.equal(socket.ws.readyState, WebSocket.OPEN);
  });

  it('accepts the address without a final slash', async () => {
    const socket = rawSocket('/api/v1/ws/events?EIO=4&transport=websocket');
    const { acknowledged } = await handshake(socket, await ticketFor(service, token, demo.team));
    assert.match(acknowledged, /^40/);
  });

  it('answers a bad ticket with the refusal packet and status 401', async () => {
    const socket = rawSocket();
    const { acknowledged } = await handshake(socket, 'qbt_not-issued-here');
    assert.ok(acknowledged.startsWith('44'));
    assert.deepEqual(JSON.parse(acknowledged.slice(2)), {
      message: 'Invalid websocket ticket',
      data: { status: 401, code: 'websocket_ticket_invalid' },
    });
  });

  const malformed = [
    { name: 'an unknown Engine.IO packet type', frame: '9hello' },
    { name: 'a Socket.IO event that is not JSON', frame: '42["sse:subscribe",' },
    { name: 'a Socket.IO packet of an unknown type', frame: '4z' },
  ];
  for (const c of malformed) {
    it(`closes only the socket that sent ${c.name}`, async () => {
      const healthy = rawSocket();
      await handshake(healthy, await ticketFor(service, token, demo.team));
      const broken = rawSocket();
      await handshake(broken, await ticketFor(service, token, demo.team));
      broken.send(c.frame);
      await broken.closed;
      await service.fixture('emit', { type: 'agent-status', data: { still: 'here' } });
      assert.deepEqual(eventPayload(await healthy.next(isEvent)).data, { still: 'here' });
    });
  }
});
