import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { openSignedIn } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

async function read(path) {
  const response = await fetch(`${service.origin}${path}`);
  return response.json();
}

const realtimeLog = () => read('/__fixture/realtime-log');

async function eventually(check, what, limitMs = 20_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A browser signed in to the reference service (its session token stored as the interface keeps
// it in a browser), showing `path`, else the start page.
const signedInPage = (path) => openSignedIn(server, service, path);

describe('the realtime channel in Chromium', () => {
  it('asks for a ticket and connects from the page with it and the handled event types', async () => {
    const { browser } = await signedInPage();
    try {
      const [connect] = await eventually(async () => {
        const { connects } = await realtimeLog();
        return connects.length > 0 && connects;
      }, 'the connect');
      assert.deepEqual([connect.ticketValid, connect.accepted, connect.origin], [true, true, server.origin]);
      assert.ok(connect.eventTypes.includes('local-model:download-progress'), 'the connect data names the types the model downloads follow');
      assert.equal(connect.lastEventId, undefined, 'a first connect has nothing to resume after');
      const { requests } = await read('/__fixture/requests');
      const tickets = requests.filter((request) => request.method === 'POST' && request.path === '/api/v1/auth/websocket-ticket');
      assert.deepEqual(tickets.map((request) => [request.status, request.body]), [[200, {}]]);
    } finally {
      await browser.close();
    }
  });

  it('is not opened by the Live window', async () => {
    const { browser, page } = await signedInPage('/live');
    try {
      await page.waitForFunction(() => document.querySelector('#__nuxt')?.childElementCount > 0);
      await sleep(1500);
      assert.equal(new URL(page.url()).pathname.replace(/\/$/, ''), '/live', 'signed in, the guard lets the Live page stay');
      const { requests } = await read('/__fixture/requests');
      assert.deepEqual(requests.filter((request) => request.path === '/api/v1/auth/websocket-ticket'), []);
      assert.deepEqual((await realtimeLog()).connects, []);
    } finally {
      await browser.close();
    }
  });

  it('reconnects after a drop with a new ticket, resuming after the last event it received', async () => {
    const { browser } = await signedInPage();
    try {
      await eventually(async () => (await read('/__fixture/sockets')).sockets.length === 1, 'the live socket');
      // Sent whatever the page subscribed to; the socket hands them on in order, before the drop.
      await service.fixture('emit-raw', { payload: { id: '41', type: 'connected', data: {} }, userId: 'user-demo' });
      await service.fixture('emit-raw', { payload: { id: '99', type: 'not-a-listed-type', data: {} }, userId: 'user-demo' });
      assert.deepEqual(await service.fixture('drop-sockets', {}), { dropped: 1 });
      const connects = await eventually(async () => {
        const log = await realtimeLog();
        return log.connects.length === 2 && log.connects;
      }, 'the reconnect');
      assert.deepEqual([connects[1].ticketValid, connects[1].accepted, connects[1].lastEventId], [true, true, '41']);
      assert.deepEqual(connects[1].eventTypes, connects[0].eventTypes);
    } finally {
      await browser.close();
    }
  });
});
