import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';
import { connectedSocket, eventually, openSocket, ticketFor } from './support/sockets.js';

let service;
let token;
const sockets = [];
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  for (const client of sockets.splice(0)) client.close();
  await service.fixture('reset', {});
  token = await signIn(service);
});

const realtimeLog = () => service.fixture('realtime-log', undefined, 'GET');

async function track(promise) {
  const client = await promise;
  sockets.push(client);
  return client;
}

describe('the realtime log fixture', () => {
  it('records each connect attempt with its ticket judged, its resume id and types, never the ticket', async () => {
    const ticket = await ticketFor(service, token, demo.team);
    const accepted = openSocket(service, { ticket, lastEventId: '4', eventTypes: ['alpha'] });
    sockets.push(accepted);
    assert.deepEqual(await accepted.outcome, { connected: true });
    const reused = openSocket(service, { ticket, eventTypes: ['beta'] });
    sockets.push(reused);
    assert.equal((await reused.outcome).connected, false);

    const { connects } = await realtimeLog();
    assert.deepEqual(connects, [
      { ticket: '***', lastEventId: '4', eventTypes: ['alpha'], origin: null, ticketValid: true, accepted: true, socketId: accepted.socket.id },
      { ticket: '***', lastEventId: undefined, eventTypes: ['beta'], origin: null, ticketValid: false, accepted: false, refusal: 'Websocket ticket already used' },
    ].map((entry) => JSON.parse(JSON.stringify(entry))));
    assert.ok(!JSON.stringify(connects).includes(ticket));
  });

  it('marks a valid ticket of an ended session as valid but refused', async () => {
    const ticket = await ticketFor(service, token, demo.team);
    await service.fixture('session', { action: 'revoke', token });
    const client = openSocket(service, { ticket });
    sockets.push(client);
    assert.equal((await client.outcome).connected, false);
    const [entry] = (await realtimeLog()).connects;
    assert.deepEqual([entry.ticketValid, entry.accepted, entry.refusal], [true, false, 'The service session of this ticket has ended']);
  });

  it('records subscription messages in the order they arrive and forgets everything at reset', async () => {
    const client = await track(connectedSocket(service, token, { team: demo.team, eventTypes: [] }));
    client.socket.emit('sse:subscribe', ['alpha']);
    client.socket.emit('sse:unsubscribe', ['alpha']);
    const id = client.socket.id;
    const { subscriptions } = await eventually(async () => {
      const log = await realtimeLog();
      return log.subscriptions.length === 2 && log;
    }, 'both messages');
    assert.deepEqual(subscriptions, [
      { socketId: id, action: 'subscribe', types: ['alpha'] },
      { socketId: id, action: 'unsubscribe', types: ['alpha'] },
    ]);
    await service.fixture('reset', {});
    assert.deepEqual(await realtimeLog(), { connects: [], subscriptions: [] });
  });
});

describe('the raw emit fixture', () => {
  it('sends the payload unchanged to the audience whatever it subscribed to, and keeps nothing for replay', async () => {
    const client = await track(connectedSocket(service, token, { team: demo.team, eventTypes: [] }));
    const payload = { id: 7, type: 'not-listed', data: { x: 1 } };
    assert.deepEqual(await service.fixture('emit-raw', { payload }), { sent: 1 });
    assert.deepEqual(await client.waitForEvent(() => true), payload);
    const late = await track(connectedSocket(service, token, { team: demo.team, lastEventId: '0', eventTypes: ['not-listed'] }));
    const { id } = await service.fixture('emit', { type: 'not-listed', data: {} });
    await late.waitForEvent((event) => event.id === id);
    assert.equal(late.events.length, 1, 'only the retained event reaches a late socket');
  });

  it('reaches no socket of another audience', async () => {
    await track(connectedSocket(service, token, { team: demo.team, eventTypes: [] }));
    assert.deepEqual(await service.fixture('emit-raw', { payload: {}, teamId: 'team-nobody' }), { sent: 0 });
  });

  it('needs a payload', async () => {
    await assert.rejects(service.fixture('emit-raw', {}), /answered 400/);
  });
});
