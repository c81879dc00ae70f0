import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, seedOtherTeam, signIn } from './support/sign_in.js';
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

const emit = (type, extra = {}) => service.fixture('emit', { type, data: { type }, ...extra });

async function track(promise) {
  const client = await promise;
  sockets.push(client);
  return client;
}

// Sends a marker event; once it arrives everything the socket was going to get before it has arrived.
async function settle(client, extra = {}) {
  const { id } = await emit('marker', extra);
  await client.waitForEvent((event) => event.id === id, 'the marker');
  return client.events.filter((event) => event.type !== 'marker');
}

async function waitForSubscriptions(socketId, check) {
  await eventually(async () => {
    const { sockets: described } = await service.fixture('sockets', undefined, 'GET');
    return check(described.find((socket) => socket.id === socketId)?.subscriptions ?? []);
  }, 'the subscription change');
}

const transports = [
  { name: 'polling with upgrade', transports: ['polling', 'websocket'] },
  { name: 'WebSocket only', transports: ['websocket'] },
];

for (const transport of transports) {
  describe(`event stream over ${transport.name}`, () => {
    const connect = (options = {}) => track(connectedSocket(service, options.token ?? token, { team: demo.team, transports: transport.transports, ...options }));

    it('accepts a ticket once and refuses it the second time', async () => {
      const ticket = await ticketFor(service, token, demo.team);
      const first = openSocket(service, { ticket, eventTypes: ['marker'] }, { transports: transport.transports });
      sockets.push(first);
      assert.deepEqual(await first.outcome, { connected: true });
      const expected = transport.transports.at(-1);
      await eventually(() => first.socket.io.engine.transport.name === expected, `the ${expected} transport`);
      const second = openSocket(service, { ticket }, { transports: transport.transports });
      sockets.push(second);
      const refused = await second.outcome;
      assert.equal(refused.connected, false);
      assert.equal(refused.message, 'Websocket ticket already used');
      assert.equal(refused.data.status, 401);
      await settle(first);
      assert.deepEqual(second.events, [], 'a refused socket gets no event');
    });

    const refusals = [
      { name: 'an unknown ticket', ticket: async () => 'qbt_made-up-ticket-value', message: 'Invalid websocket ticket' },
      { name: 'no ticket', ticket: async () => undefined, message: 'A websocket ticket is required' },
      {
        name: 'a ticket older than 30 seconds',
        ticket: async () => {
          const ticket = await ticketFor(service, token, demo.team);
          await service.fixture('clock', { advanceMs: 30_000 });
          return ticket;
        },
        message: 'Websocket ticket expired',
      },
      {
        name: 'a ticket whose session was signed out',
        ticket: async () => {
          const ticket = await ticketFor(service, token, demo.team);
          await service.api('DELETE', '/auth/session', { token });
          return ticket;
        },
        message: 'The service session of this ticket has ended',
      },
    ];
    for (const c of refusals) {
      it(`refuses ${c.name} with status 401`, async () => {
        const client = openSocket(service, { ticket: await c.ticket() }, { transports: transport.transports });
        sockets.push(client);
        const outcome = await client.outcome;
        assert.deepEqual([outcome.connected, outcome.message, outcome.data.status], [false, c.message, 401]);
      });
    }

    it('replays retained events after lastEventId, only of the named types', async () => {
      for (const type of ['alpha', 'beta', 'alpha', 'beta', 'alpha']) await emit(type);
      const client = await connect({ lastEventId: '2', eventTypes: ['alpha', 'marker'] });
      const received = await settle(client);
      assert.deepEqual(received.map((event) => [event.id, event.type]), [
        ['3', 'alpha'],
        ['5', 'alpha'],
      ]);
      assert.deepEqual(received[0].data, { type: 'alpha' });
    });

    const noReplay = [
      { name: 'a lastEventId that is not a number', lastEventId: 'latest' },
      { name: 'a lastEventId above the newest event', lastEventId: '99' },
      { name: 'no lastEventId at all', lastEventId: undefined },
    ];
    for (const c of noReplay) {
      it(`replays nothing for ${c.name}`, async () => {
        await emit('alpha');
        await emit('alpha');
        const client = await connect({ lastEventId: c.lastEventId, eventTypes: ['alpha', 'marker'] });
        assert.deepEqual(await settle(client), []);
      });
    }

    it('follows subscribe and unsubscribe', async () => {
      const client = await connect({ eventTypes: ['marker'] });
      await emit('gamma');
      assert.deepEqual(await settle(client), []);
      client.socket.emit('sse:subscribe', ['gamma']);
      await waitForSubscriptions(client.socket.id, (types) => types.includes('gamma'));
      await emit('gamma');
      assert.deepEqual((await settle(client)).map((event) => event.type), ['gamma']);
      client.socket.emit('sse:unsubscribe', ['gamma']);
      await waitForSubscriptions(client.socket.id, (types) => !types.includes('gamma'));
      await emit('gamma');
      assert.equal((await settle(client)).length, 1);
    });

    it('never delivers an event of another team or of another user’s personal scope', async () => {
      const otherToken = await seedOtherTeam(service);
      const demoSocket = await connect({ eventTypes: ['secret', 'marker'] });
      const otherSocket = await connect({ token: otherToken, team: 'team-other', eventTypes: ['secret', 'marker'] });
      const personal = await track(connectedSocket(service, otherToken, { eventTypes: ['secret', 'marker'], transports: transport.transports }));
      await emit('secret', { teamId: demo.team });
      await emit('secret', { userId: demo.user });
      assert.deepEqual((await settle(otherSocket, { teamId: 'team-other' })).map((e) => e.type), []);
      assert.deepEqual((await settle(personal, { userId: 'user-other' })).map((e) => e.type), []);
      assert.deepEqual((await settle(demoSocket)).map((e) => e.type), ['secret']);
    });

    it('sends an event as JSON text when asked to', async () => {
      const client = await connect({ eventTypes: ['delta', 'marker'] });
      await emit('delta', { asText: true, scope: { sessionId: 's1' } });
      const [event] = await settle(client);
      assert.deepEqual(event, { text: true, id: '1', type: 'delta', scope: { sessionId: 's1' }, data: { type: 'delta' } });
    });

    it('announces a running run again to a socket that connects while it runs', async () => {
      await service.fixture('agent', { outcome: 'hold', delayMs: 1 });
      const watcher = await connect({ eventTypes: ['agent-status', 'research-assistant-delta'] });
      const sent = await service.api('POST', `/projects/${demo.project}/research/chat`, { body: { userMessage: 'Keep going' }, token, team: demo.team });
      const running = await watcher.waitForEvent((e) => e.type === 'agent-status' && e.data.status === 'execution', 'the run to start');
      const lateJoiner = await connect({ eventTypes: ['agent-status', 'marker'] });
      const [announced] = await settle(lateJoiner);
      assert.equal(announced.type, 'agent-status');
      assert.deepEqual(announced.scope, { sessionId: sent.body.sessionId, projectId: demo.project });
      assert.equal(announced.data.status, 'execution');
      assert.equal(announced.data.researchRunId, running.data.researchRunId);
      assert.ok(Number(announced.id) > Number(running.id));
    });

    it('does not announce a run whose script says so', async () => {
      await service.fixture('agent', { outcome: 'hold', delayMs: 1, reannounce: false });
      const watcher = await connect({ eventTypes: ['agent-status'] });
      await service.api('POST', '/projects/research-chat', { body: { userMessage: 'Quietly' }, token, team: demo.team });
      await watcher.waitForEvent((e) => e.data.status === 'execution', 'the run to start');
      const lateJoiner = await connect({ eventTypes: ['agent-status', 'marker'] });
      assert.deepEqual(await settle(lateJoiner), []);
    });

    it('disconnects the sockets of a session that ends', async () => {
      const client = await connect({ eventTypes: ['marker'] });
      const disconnected = client.waitForDisconnect();
      await service.api('DELETE', '/auth/session', { token });
      await disconnected;
      assert.equal(client.socket.connected, false);
    });
  });
}

describe('socket fixtures', () => {
  it('describes each socket without its ticket and drops only the sockets it names', async () => {
    const otherToken = await seedOtherTeam(service);
    const demoSocket = await track(connectedSocket(service, token, { team: demo.team, lastEventId: '0', eventTypes: ['marker', 'alpha'] }));
    const otherSocket = await track(connectedSocket(service, otherToken, { team: 'team-other', eventTypes: ['marker'] }));
    const { sockets: described } = await service.fixture('sockets', undefined, 'GET');
    const mine = described.find((socket) => socket.id === demoSocket.socket.id);
    assert.deepEqual(mine.auth, { ticket: '***', lastEventId: '0', eventTypes: ['marker', 'alpha'] });
    assert.deepEqual(mine.subscriptions, ['alpha', 'marker']);
    assert.deepEqual([mine.userId, mine.teamId], [demo.user, demo.team]);
    assert.ok(!JSON.stringify(described).includes('qbt_'));

    const disconnected = demoSocket.waitForDisconnect();
    assert.deepEqual(await service.fixture('drop-sockets', { userId: demo.user }), { dropped: 1 });
    await disconnected;
    assert.equal((await settle(otherSocket, { teamId: 'team-other' })).length, 0);
    assert.equal(otherSocket.socket.connected, true);
  });
});

describe('emit fixture', () => {
  it('publishes a burst of one event as many envelopes in order, answering the last id', async () => {
    const client = await track(connectedSocket(service, token, { team: demo.team, eventTypes: ['burst'] }));
    const { id } = await service.fixture('emit', { type: 'burst', count: 3, data: { n: 1 } });
    await client.waitForEvent((event) => event.id === id, 'the last event of the burst');
    assert.deepEqual(client.events.map((event) => [event.id, event.data]), [
      [String(Number(id) - 2), { n: 1 }], [String(Number(id) - 1), { n: 1 }], [id, { n: 1 }],
    ]);
  });

  it('refuses a burst larger than ten thousand', async () => {
    await assert.rejects(service.fixture('emit', { type: 'burst', count: 10_001 }), /count must be an integer from 1 to 10000/);
  });
});

describe('event stream addresses', () => {
  it('answers at the path without a final slash', async () => {
    const ticket = await ticketFor(service, token, demo.team);
    const client = openSocket(service, { ticket, eventTypes: ['marker'] }, { addTrailingSlash: false });
    sockets.push(client);
    assert.deepEqual(await client.outcome, { connected: true });
    assert.equal((await settle(client)).length, 0);
  });

  it('refuses a ticket that another service instance issued', async () => {
    const other = await startDevservice();
    try {
      const foreignTicket = await ticketFor(other, await signIn(other), demo.team);
      const client = openSocket(service, { ticket: foreignTicket });
      sockets.push(client);
      const outcome = await client.outcome;
      assert.deepEqual([outcome.connected, outcome.data.status], [false, 401]);
    } finally {
      await other.stop();
    }
  });

  it('serves the event stream under a base prefix', async () => {
    const prefixed = await startDevservice({ args: ['--base', '/svc'] });
    try {
      const client = await connectedSocket(prefixed, await signIn(prefixed), { team: demo.team, eventTypes: ['hello'] });
      sockets.push(client);
      await prefixed.fixture('emit', { type: 'hello' });
      assert.equal((await client.waitForEvent((e) => e.type === 'hello')).id, '1');
    } finally {
      await prefixed.stop();
    }
  });
});
