import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

let service;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(() => service.fixture('reset', {}));

const startFlow = async () => (await service.api('POST', '/auth/oauth/start', { body: {} })).body;
const poll = (flowId) => service.api('GET', `/auth/oauth/flow/${encodeURIComponent(flowId)}`);
const enrol = (flowId) => service.api('POST', '/auth/enroll', { body: { flow_id: flowId } });

describe('sign-in flow', () => {
  it('exchanges a completed flow for one session, and only once', async () => {
    const flow = await startFlow();
    assert.match(flow.authorization_url, new RegExp(`^${service.origin}/sign-in/qba_[A-Za-z0-9_-]{43}$`));
    assert.ok(!flow.authorization_url.includes(flow.flow_id), 'the browser never sees the flow id');
    assert.equal((await poll(flow.flow_id)).body.status, 'pending');

    await service.fixture('oauth', { flowId: flow.flow_id, outcome: 'completed' });
    assert.equal((await poll(flow.flow_id)).body.status, 'completed');

    const enrolled = await enrol(flow.flow_id);
    assert.equal(enrolled.status, 200);
    assert.equal(enrolled.body.user.id, demo.user);
    assert.deepEqual(enrolled.body.teams, [{ id: demo.team, name: 'Demo team', role: 'owner' }]);
    assert.match(enrolled.body.service_token, /^qbs_[A-Za-z0-9_-]{43}$/);

    const session = await service.api('GET', '/auth/session', { token: enrolled.body.service_token });
    assert.equal(session.status, 200);
    assert.equal(session.body.user.email, 'demo@quorbital.test');

    const again = await enrol(flow.flow_id);
    assert.equal(again.status, 409);
    assert.equal(again.body.code, 'oauth_flow_used');
  });

  it('gives every flow and every session its own random identifiers', async () => {
    const flows = await Promise.all([startFlow(), startFlow(), startFlow()]);
    assert.equal(new Set(flows.map((flow) => flow.flow_id)).size, 3);
    for (const flow of flows) assert.match(flow.flow_id, /^qbf_[A-Za-z0-9_-]{43}$/);
    const tokens = await Promise.all([signIn(service), signIn(service)]);
    assert.notEqual(tokens[0], tokens[1]);
  });

  const flowCases = [
    {
      name: 'an unknown flow ends polling as an invalid session',
      prepare: async () => 'qbf_unknown',
      poll: { status: 404, code: 'service_session_invalid' },
      enrol: { status: 404, code: 'service_session_invalid' },
    },
    {
      name: 'an expired flow ends polling as an expired session',
      prepare: async (flowId) => service.fixture('oauth', { flowId, outcome: 'expired' }).then(() => flowId),
      poll: { status: 410, code: 'service_session_expired' },
      enrol: { status: 410, code: 'service_session_expired' },
    },
    {
      name: 'a completed flow is refused once its ten minutes are over',
      prepare: async (flowId) => {
        await service.fixture('oauth', { flowId, outcome: 'completed' });
        await service.fixture('clock', { advanceMs: 10 * 60 * 1000 });
        return flowId;
      },
      poll: { status: 410, code: 'service_session_expired' },
      enrol: { status: 410, code: 'service_session_expired' },
    },
    {
      name: 'a denied flow reads failed and cannot be exchanged',
      prepare: async (flowId) => service.fixture('oauth', { flowId, outcome: 'failed' }).then(() => flowId),
      poll: { status: 200, flowStatus: 'failed' },
      enrol: { status: 409, code: 'oauth_flow_failed' },
    },
    {
      name: 'a pending flow cannot be exchanged yet',
      prepare: async (flowId) => flowId,
      poll: { status: 200, flowStatus: 'pending' },
      enrol: { status: 409, code: 'oauth_flow_pending' },
    },
  ];
  for (const c of flowCases) {
    it(c.name, async () => {
      const flowId = await c.prepare((await startFlow()).flow_id);
      const polled = await poll(flowId);
      assert.equal(polled.status, c.poll.status);
      if (c.poll.code) assert.equal(polled.body.code, c.poll.code);
      if (c.poll.flowStatus) assert.equal(polled.body.status, c.poll.flowStatus);
      const enrolled = await enrol(flowId);
      assert.equal(enrolled.status, c.enrol.status);
      assert.equal(enrolled.body.code, c.enrol.code);
      assert.equal(enrolled.body.service_token, undefined);
    });
  }

  it('lets the approval page deny a sign-in, and knows no other request', async () => {
    const flow = await startFlow();
    const pagePath = new URL(flow.authorization_url).pathname;
    const page = await fetch(flow.authorization_url);
    const html = await page.text();
    assert.equal(page.status, 200);
    assert.match(html, /<button[^>]*value="approve"[^>]*>Approve<\/button>/);
    assert.match(html, /<button[^>]*value="deny"[^>]*>Deny<\/button>/);
    assert.match(page.headers.get('content-security-policy'), /default-src 'none'/);

    const denied = await fetch(flow.authorization_url, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: 'decision=deny',
    });
    assert.match(await denied.text(), /Sign-in denied/);
    assert.equal((await poll(flow.flow_id)).body.status, 'failed');

    const unknown = await fetch(`${service.origin}${pagePath.replace(/qba_.*/, 'qba_unknown')}`);
    assert.equal(unknown.status, 404);
  });

  it('ignores a stale bearer token on the sign-in routes and the health check', async () => {
    const stale = { token: 'qbs_stale-token-of-an-earlier-session' };
    assert.equal((await service.api('GET', '/health', stale)).status, 200);
    const started = await service.api('POST', '/auth/oauth/start', { body: {}, ...stale });
    assert.equal(started.status, 200);
    assert.equal((await service.api('GET', `/auth/oauth/flow/${started.body.flow_id}`, stale)).status, 200);
    await service.fixture('oauth', { flowId: started.body.flow_id, outcome: 'completed' });
    const enrolled = await service.api('POST', '/auth/enroll', { body: { flow_id: started.body.flow_id }, ...stale });
    assert.equal(enrolled.status, 200);
  });
});

describe('session refusals', () => {
  const cases = [
    { name: 'no bearer token', prepare: async () => ({}), status: 401, code: 'unauthorized' },
    { name: 'an unknown token', prepare: async () => ({ token: 'qbs_not-a-session-of-this-service' }), status: 401, code: 'service_session_invalid' },
    {
      name: 'an expired session',
      prepare: async (token) => service.fixture('session', { action: 'expire', token }).then(() => ({ token })),
      status: 401,
      code: 'service_session_expired',
    },
    {
      name: 'a session past its lifetime',
      prepare: async (token) => service.fixture('clock', { advanceMs: 31 * 24 * 3600 * 1000 }).then(() => ({ token })),
      status: 401,
      code: 'service_session_expired',
    },
    {
      name: 'a revoked session',
      prepare: async (token) => service.fixture('session', { action: 'revoke', token }).then(() => ({ token })),
      status: 401,
      code: 'service_session_revoked',
    },
    {
      name: 'a session that was signed out',
      prepare: async (token) => service.api('DELETE', '/auth/session', { token }).then(() => ({ token })),
      status: 401,
      code: 'service_session_revoked',
    },
    {
      name: 'a session whose user was removed',
      prepare: async (token) => service.fixture('seed', { removeUsers: [demo.user] }).then(() => ({ token })),
      status: 401,
      code: 'identity_invalid',
    },
    {
      name: 'an account provider outage',
      prepare: async (token) => service.fixture('identity', { available: false }).then(() => ({ token })),
      status: 503,
      code: 'identity_unavailable',
    },
  ];
  for (const c of cases) {
    it(`answers ${c.code} for ${c.name}`, async () => {
      const credentials = await c.prepare(await signIn(service));
      const answer = await service.api('GET', '/auth/session', credentials);
      assert.equal(answer.status, c.status);
      assert.equal(answer.body.code, c.code);
      assert.equal(typeof answer.body.error, 'string');
    });
  }

  it('keeps serving other requests while the account provider is down', async () => {
    const token = await signIn(service);
    await service.fixture('identity', { available: false });
    assert.equal((await service.api('GET', '/config', { token, team: demo.team })).status, 200);
    assert.equal((await service.api('GET', '/health/identity')).body.status, 'unavailable');
  });
});
