import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { request } from './support/http.js';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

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

describe('request handling', () => {
  const cases = [
    {
      name: 'malformed JSON is refused with the parser’s details',
      send: () => service.api('POST', '/config', { rawBody: '[{"key": "A",', headers: { 'content-type': 'application/json' }, token, team: demo.team }),
      status: 400,
      check: (body) => {
        assert.equal(body.error, 'Invalid JSON body');
        assert.equal(typeof body.details, 'string');
      },
    },
    {
      name: 'a body that is not JSON is refused',
      send: () => service.api('POST', '/teams', { rawBody: 'name=x', headers: { 'content-type': 'application/x-www-form-urlencoded' }, token }),
      status: 415,
    },
    {
      name: 'a wrong field type is named in the details',
      send: () => service.api('POST', '/teams', { body: { name: 42 }, token }),
      status: 400,
      check: (body) => assert.equal(body.details, 'name must be a string'),
    },
    {
      name: 'an unknown route answers 404',
      send: () => service.api('GET', '/no/such/route', { token }),
      status: 404,
    },
    {
      name: 'a known route with another method answers 405 with the allowed methods',
      send: () => service.api('PUT', '/auth/session', { token }),
      status: 405,
      check: (body, headers) => assert.equal(headers.get('allow'), 'DELETE, GET'),
    },
    {
      name: 'an oversized body answers 413',
      send: () => service.api('POST', '/teams', { body: { name: 'x'.repeat(1024 * 1024 + 1) }, token }),
      status: 413,
    },
    {
      name: 'a path segment with broken percent-encoding answers 400',
      send: () => service.api('GET', '/chat/sessions/%E0%A4%A', { token, team: demo.team }),
      status: 400,
    },
    {
      name: 'a query integer that is not a number is named in the details',
      send: async () => {
        const draft = await service.api('POST', '/chat/sessions/drafts', { body: {}, token, team: demo.team });
        return service.api('GET', `/chat/sessions/${draft.body.id}/messages?limit=ten`, { token, team: demo.team });
      },
      status: 400,
      check: (body) => assert.equal(body.details, 'limit must be an integer from 1 to 100'),
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const answer = await c.send();
      assert.equal(answer.status, c.status);
      assert.equal(typeof answer.body.error, 'string');
      c.check?.(answer.body, answer.headers);
    });
  }
});

describe('cross-origin requests', () => {
  const preflight = (origin, headers = 'authorization, content-type, x-quorbital-team-id', method = 'POST') =>
    request(service.origin, 'OPTIONS', '/api/v1/config', {
      headers: { origin, 'access-control-request-method': method, 'access-control-request-headers': headers },
    });
  const cases = [
    { name: 'the program’s own scheme', origin: 'quorbital://app', allowed: true },
    { name: 'a loopback page by address', origin: 'http://127.0.0.1:4173', allowed: true },
    { name: 'a loopback page by name', origin: 'http://localhost:3000', allowed: true },
    { name: 'a site on the internet', origin: 'https://example.com', allowed: false },
    { name: 'a look-alike of localhost', origin: 'http://localhost.example.com', allowed: false },
    { name: 'an opaque origin', origin: 'null', allowed: false },
    { name: 'a loopback page asking for another header', origin: 'http://127.0.0.1:4173', headers: 'x-secret', allowed: false },
  ];
  for (const c of cases) {
    it(`${c.allowed ? 'admits' : 'refuses'} a preflight from ${c.name}`, async () => {
      const answer = await preflight(c.origin, c.headers);
      assert.equal(answer.status, c.allowed ? 204 : 403);
      assert.equal(answer.headers.get('access-control-allow-origin'), c.allowed ? c.origin : null);
      if (c.allowed) assert.match(answer.headers.get('access-control-allow-headers'), /X-Quorbital-Team-Id/);
    });
  }

  it('answers an admitted origin with its CORS header and refuses others outright', async () => {
    const admitted = await service.api('GET', '/health', { headers: { origin: 'quorbital://app' } });
    assert.equal(admitted.headers.get('access-control-allow-origin'), 'quorbital://app');
    const refused = await service.api('GET', '/health', { headers: { origin: 'https://example.com' } });
    assert.equal(refused.status, 403);
    assert.equal(refused.body.code, 'origin_forbidden');
  });

  it('admits the loopback origin on the polling transport of the event stream', async () => {
    const answer = await request(service.origin, 'GET', '/api/v1/ws/events/?EIO=4&transport=polling', {
      headers: { origin: 'http://127.0.0.1:4173' },
    });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get('access-control-allow-origin'), 'http://127.0.0.1:4173');
    assert.match(answer.body, /^0\{"sid":/);
  });
});

describe('fault injection and the request log', () => {
  it('uses up a failure rule only on the requests it names', async () => {
    await service.fixture('fail', { status: 503, method: 'GET', path: '/api/v1/config', count: 2, body: { error: 'Down', code: 'x' } });
    assert.equal((await service.api('POST', '/config', { body: [{ key: 'A', value: 1 }], token, team: demo.team })).status, 200);
    assert.equal((await service.api('GET', '/health')).status, 200);
    const first = await service.api('GET', '/config', { token, team: demo.team });
    assert.deepEqual([first.status, first.body], [503, { error: 'Down', code: 'x' }]);
    assert.equal((await service.api('GET', '/config', { token, team: demo.team })).status, 503);
    assert.equal((await service.api('GET', '/config', { token, team: demo.team })).status, 200);
  });

  it('delays only the request a delay rule names', async () => {
    await service.fixture('delay', { ms: 400, path: '/api/v1/health' });
    const slow = service.api('GET', '/health').then(() => 'health');
    const fast = service.api('GET', '/config', { token, team: demo.team }).then(() => 'config');
    assert.equal(await Promise.race([slow, fast]), 'config');
    await slow;
  });

  it('logs requests with the session they named but never a token or ticket', async () => {
    await service.fixture('requests', undefined, 'DELETE');
    const ticket = (await service.api('POST', '/auth/websocket-ticket', { body: {}, token, team: demo.team })).body.ticket;
    await service.api('POST', '/teams/invitations/accept', { body: { invitationId: 'inv', token: 'qbi_secret-value' }, token });
    await service.api('GET', '/chat/sessions/drafts?ticket=qbt_in-a-query', { token: 'qbs_unknown-token' });
    const { requests } = await service.fixture('requests', undefined, 'GET');
    const text = JSON.stringify(requests);
    for (const secret of [token, ticket, 'qbi_secret-value', 'qbt_in-a-query', 'qbs_unknown-token']) {
      assert.ok(!text.includes(secret), `the log leaks ${secret.slice(0, 4)}…`);
    }
    const [ticketRequest, accept, drafts] = requests;
    assert.equal(ticketRequest.path, '/api/v1/auth/websocket-ticket');
    assert.equal(ticketRequest.teamHeader, demo.team);
    assert.match(ticketRequest.session, /^session-/);
    assert.equal(ticketRequest.status, 200);
    assert.deepEqual(accept.body, { invitationId: 'inv', token: '***' });
    assert.deepEqual([drafts.session, drafts.query, drafts.status], ['unknown', { ticket: '***' }, 401]);
  });
});

describe('mounting and fixtures', () => {
  it('serves everything under a base prefix and offers no fixtures without --fixtures', async () => {
    const prefixed = await startDevservice({ fixtures: false, args: ['--base', '/quorbital'] });
    try {
      assert.equal((await request(prefixed.origin, 'GET', '/quorbital/api/v1/health')).status, 200);
      assert.equal((await request(prefixed.origin, 'GET', '/api/v1/health')).status, 404);
      assert.equal((await request(prefixed.origin, 'POST', '/quorbital/__fixture/reset', { body: {} })).status, 404);
      const flow = await request(prefixed.origin, 'POST', '/quorbital/api/v1/auth/oauth/start', { body: {} });
      assert.ok(flow.body.authorization_url.startsWith(`${prefixed.origin}/quorbital/sign-in/`));
    } finally {
      await prefixed.stop();
    }
  });
});
