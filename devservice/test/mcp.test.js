import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach, describe, it } from 'node:test';
import { parseMcpText } from '../src/routes/mcp.js';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

const fakeServer = fileURLToPath(new URL('../fake-mcp/server.js', import.meta.url));
const apiKey = 'fake-key-0123456789';
const digest = createHash('sha256').update(apiKey).digest('hex');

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

const call = (method, path, body) => service.api(method, path, { token, body });
const fakeConfig = (extra = {}) => ({
  id: 'fake', name: 'Fake', transport: 'stdio', command: process.execPath,
  args: [fakeServer, '--tools', '7', '--report-env', 'API_KEY'], env: { API_KEY: apiKey, MODE: 'demo' }, enabled: true, ...extra,
});

async function until(read, done) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the condition was never met');
}

const fakeView = async () => (await call('GET', '/mcp/servers')).body.data.app.find((server) => server.id === 'fake');
const logLines = async () => (await call('GET', '/mcp/servers/app/fake/log')).body.data.lines;

describe('MCP command servers', () => {
  it('starts a command server with its environment, lists its tools in groups and never answers the key', async () => {
    const saved = await call('POST', '/mcp/servers', { scope: 'app', server: fakeConfig() });
    assert.equal(saved.status, 200);
    const view = await until(fakeView, (server) => server.status === 'connected');
    assert.equal(view.tools.length, 7);
    assert.deepEqual(view.groups.map((group) => [group.key, group.tools.length]), [['images', 5], ['files', 2], ['other', 0], ['none', 0]]);
    assert.deepEqual(view.env, { API_KEY: '••••', MODE: 'demo' });
    const lines = await until(logLines, (found) => found.some((line) => line.includes('sha256=')));
    assert.ok(lines.includes(`env API_KEY sha256=${digest}`));
    const logged = JSON.stringify(await service.fixture('requests', undefined, 'GET'));
    assert.ok(!logged.includes(apiKey), 'the request log holds no key');
  });

  it('keeps a masked secret when the form comes back, and drops a name left out', async () => {
    await call('POST', '/mcp/servers', { scope: 'app', server: fakeConfig() });
    await until(fakeView, (server) => server.status === 'connected');
    const sentBack = { ...fakeConfig({ startTimeoutMs: 20_000 }), env: { API_KEY: '••••' } };
    await call('POST', '/mcp/servers', { scope: 'app', server: sentBack });
    const view = await until(fakeView, (server) => server.status === 'connected' && server.startTimeoutMs === 20_000);
    assert.deepEqual(view.env, { API_KEY: '••••' });
    const lines = await logLines();
    assert.equal(lines.filter((line) => line === `env API_KEY sha256=${digest}`).length, 2, 'the restarted server got the same key');
  });

  it('tells why a server could not start, in its own words', async () => {
    await call('POST', '/mcp/servers', { scope: 'app', server: fakeConfig({ args: [fakeServer, '--fail-start', 'no model loaded'] }) });
    const view = await until(fakeView, (server) => server.status === 'failed');
    assert.equal(view.error, 'no model loaded');
  });

  it('changes groups and tools by actions: a switch, an order, a tool off, an edit that moves a tool', async () => {
    await call('POST', '/mcp/servers', { scope: 'app', server: fakeConfig() });
    await until(fakeView, (server) => server.status === 'connected');
    const act = async (action) => (await call('POST', '/mcp/servers/app/fake/actions', action)).body.data.app[0];
    assert.equal((await act({ type: 'groups', change: { type: 'switch', key: 'images', on: false } })).groups[0].on, false);
    assert.deepEqual((await act({ type: 'groups', change: { type: 'order', keys: ['files', 'images', 'other', 'none'] } })).groups.map((group) => group.key), ['files', 'images', 'other', 'none']);
    assert.equal((await act({ type: 'tool', tool: 'tool_2', enabled: false })).tools[1].enabled, false);
    const edited = await act({ type: 'groups', change: { type: 'edit', key: 'images', add: [], remove: ['tool_5'] } });
    assert.deepEqual(edited.groups.find((group) => group.key === 'other').tools, ['tool_5']);
    assert.equal((await call('POST', '/mcp/servers/app/fake/actions', { type: 'groups', change: { type: 'switch', key: 'none', on: true } })).status, 400);
  });

  it('keeps the model choice of a server that bills by model across a restart, and goes back to its profile\'s', async () => {
    await call('POST', '/mcp/servers', { scope: 'app', server: fakeConfig({ args: [fakeServer, '--models'] }) });
    const view = await until(fakeView, (server) => server.status === 'connected');
    assert.deepEqual(view.models, [{ key: 'image', name: 'Image models', default: 'fast-1', usual: [], changed: false }]);
    assert.deepEqual((await call('GET', '/mcp/servers/app/fake/models/image')).body.data.models.map((model) => model.id), ['fast-1', 'best-2', 'edit-3']);
    const act = async (action) => (await call('POST', '/mcp/servers/app/fake/actions', action)).body.data.app[0].models[0];
    assert.deepEqual(await act({ type: 'models', kind: 'image', default: 'best-2', usual: ['edit-3'] }), { key: 'image', name: 'Image models', default: 'best-2', usual: ['edit-3'], changed: true });
    await call('POST', '/mcp/servers/app/fake/actions', { type: 'reconnect' });
    assert.equal((await until(fakeView, (server) => server.status === 'connected')).models[0].default, 'best-2');
    assert.deepEqual(await act({ type: 'models', kind: 'image', default: null, usual: null }), { key: 'image', name: 'Image models', default: 'fast-1', usual: [], changed: false });
  });

  it('refuses addresses without http(s) and a host, header values with line breaks and timeouts out of range', async () => {
    const refused = [
      { id: 'a', name: 'A', transport: 'http', url: 'file:///etc/passwd' },
      { id: 'a', name: 'A', transport: 'http', url: 'https://host/mcp', headers: { Authorization: 'Bearer x\r\nX-Evil: 1' } },
      { id: 'a', name: 'A', transport: 'http', url: 'https://host/mcp', headers: { 'Bad Name': 'x' } },
      { id: 'a', name: 'A', transport: 'http', url: 'https://host/mcp', startTimeoutMs: 301_000 },
      { id: '../a', name: 'A', transport: 'http', url: 'https://host/mcp' },
    ];
    for (const server of refused) assert.equal((await call('POST', '/mcp/servers', { scope: 'app', server })).status, 400, JSON.stringify(server));
    const address = await call('POST', '/mcp/servers', { scope: 'app', server: { id: 'docs', name: 'Docs', transport: 'http', url: 'https://host/mcp', headers: { 'X-Api': '${DOCS_KEY}', Other: 'plain' } } });
    assert.deepEqual(address.body.data.app[0].headers, { 'X-Api': '${DOCS_KEY}', Other: '••••' });
  });

  it('lets only owners and admins add command servers; a member is refused with 403', async () => {
    await service.fixture('seed', {
      users: [{ id: 'user-member', name: 'Member', email: 'member@quorbital.test' }],
      teams: [{ id: demo.team, name: 'Demo team', members: [{ userId: 'user-member', role: 'member' }] }],
    });
    const memberToken = await signIn(service, { userId: 'user-member' });
    const asMember = (method, path, body) => service.api(method, path, { token: memberToken, team: demo.team, body });
    const projectServer = await asMember('POST', '/mcp/servers', { scope: 'project', projectId: demo.project, server: fakeConfig() });
    assert.equal(projectServer.status, 403);
    assert.equal((await asMember('GET', '/mcp/import')).status, 403);
    assert.equal((await asMember('POST', '/mcp/servers', { scope: 'app', server: { id: 'x', name: 'X', transport: 'http', url: 'https://h/' } })).status, 403);
    const address = await asMember('POST', '/mcp/servers', { scope: 'project', projectId: demo.project, server: { id: 'x', name: 'X', transport: 'http', url: 'https://h/' } });
    assert.equal(address.status, 200);
    assert.equal(address.body.data.project[0].status, 'idle');
  });
});

describe('pasted MCP configuration', () => {
  const cases = [
    ['Claude Desktop JSON', '{"mcpServers":{"figma":{"url":"http://127.0.0.1:3845/mcp"},"draw":{"command":"npx","args":["-y","x"]}}}', ['figma:http', 'draw:stdio'], 0],
    ['VS Code servers', '{"servers":{"a b":{"command":"uvx"}}}', ['a-b:stdio'], 0],
    ['a Codex block', '[mcp_servers.docs]\ncommand = "npx"\nargs = ["-y", "docs"]\n', ['docs:stdio'], 0],
    ['broken JSON', '{"mcpServers":', [], 1],
    ['an entry without command or url', '{"mcpServers":{"x":{}}}', [], 1],
  ];
  for (const [name, text, found, problems] of cases) {
    it(`reads ${name}`, () => {
      const result = parseMcpText(text);
      assert.deepEqual(result.servers.map((server) => `${server.id}:${server.transport}`), found);
      assert.equal(result.problems.length, problems);
    });
  }
});
