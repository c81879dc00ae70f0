import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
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
  await service.fixture('seed', { threads: [{ id: 'thread-view', projectId: demo.project, messages: [] }] });
  await service.fixture('mcp-view', {
    sessionId: 'thread-view', toolCallId: 'call-1', view: { serverName: 'maps', tool: 'route', arguments: { from: 'A' } },
    html: '<!doctype html><p>view</p>', tools: { zoom: { result: { content: [{ type: 'text', text: 'zoomed' }] } }, broken: { error: 'The map server is down' } },
  });
});

const api = (method, path, body) => service.api(method, path, { body, token, team: demo.team });
const viewPath = '/chat/sessions/thread-view/views/call-1';

describe('MCP app views', () => {
  it('serves a view\'s document once per ticket, without a session, under its own policy, and logs no ticket', async () => {
    const { body } = await api('GET', viewPath);
    assert.equal(body.view.serverName, 'maps');
    assert.deepEqual(body.kept, []);
    const { ticket } = body.view;
    const first = await service.api('GET', `/mcp-views/${encodeURIComponent(ticket)}`);
    assert.equal(first.status, 200);
    assert.equal(first.body, '<!doctype html><p>view</p>');
    assert.match(first.headers.get('content-security-policy'), /default-src 'none'.*connect-src 'none'.*sandbox allow-scripts/);
    assert.equal((await service.api('GET', `/mcp-views/${encodeURIComponent(ticket)}`)).status, 410);
    const again = (await api('GET', viewPath)).body.view.ticket;
    assert.notEqual(again, ticket);
    assert.equal((await service.api('GET', `/mcp-views/${encodeURIComponent(again)}`)).status, 200);
    const logged = JSON.stringify(await service.fixture('requests', undefined, 'GET'));
    assert.ok(!logged.includes(ticket) && !logged.includes(again), 'the request log holds no ticket');
    assert.ok(!service.output.join('').includes(ticket), 'the service log holds no ticket');
  });

  it('lets a ticket expire after a minute', async () => {
    const { ticket } = (await api('GET', viewPath)).body.view;
    await service.fixture('clock', { advanceMs: 61_000 });
    assert.equal((await service.api('GET', `/mcp-views/${encodeURIComponent(ticket)}`)).status, 410);
  });

  it('answers a tool call without a view with nothing', async () => {
    assert.deepEqual((await api('GET', '/chat/sessions/thread-view/views/call-none')).body, { view: null, kept: [] });
  });

  it('answers the view\'s scripted tools and refuses others with a sentence', async () => {
    assert.deepEqual((await api('POST', `${viewPath}/call`, { name: 'zoom', arguments: { level: 3 }, mode: 'planning' })).body,
      { result: { content: [{ type: 'text', text: 'zoomed' }] } });
    const broken = await api('POST', `${viewPath}/call`, { name: 'broken', arguments: {} });
    assert.deepEqual([broken.status, broken.body.error], [502, 'The map server is down']);
    const unknown = await api('POST', `${viewPath}/call`, { name: 'erase', arguments: {} });
    assert.deepEqual([unknown.status, unknown.body.details], [400, 'The view\'s server offers no tool named erase']);
  });

  it('keeps checked downloads and refuses content without text or blob', async () => {
    const kept = await api('POST', `${viewPath}/download`, { contents: [{ type: 'resource', resource: { uri: 'file:///tmp/route.gpx', mimeType: 'application/gpx+xml', text: '<gpx/>' } }] });
    assert.equal(kept.status, 200);
    assert.deepEqual(kept.body.artifacts.map((artifact) => [artifact.name, artifact.bytes, artifact.state]), [['route.gpx', 6, 'kept']]);
    assert.equal((await api('GET', viewPath)).body.kept.length, 1);
    for (const contents of [[{ type: 'resource', resource: { uri: 'x' } }], [{ resource: { blob: 'not base64!' } }], 'x']) {
      assert.equal((await api('POST', `${viewPath}/download`, { contents })).status, 400);
    }
  });

  it('stops a running call once and answers 404 when it is not running', async () => {
    await service.fixture('mcp-call', { sessionId: 'thread-view', toolCallId: 'call-9', running: true });
    assert.equal((await api('POST', '/chat/sessions/thread-view/mcp/calls/call-9/stop')).status, 200);
    assert.equal((await api('POST', '/chat/sessions/thread-view/mcp/calls/call-9/stop')).status, 404);
  });
});
