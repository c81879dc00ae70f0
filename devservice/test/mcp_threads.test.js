import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, signIn } from './support/sign_in.js';

const fakeServer = fileURLToPath(new URL('../fake-mcp/server.js', import.meta.url));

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

const call = (method, path, body) => service.api(method, path, { token, body, team: demo.team });
const fakeConfig = (extra = {}) => ({ id: 'fake', name: 'Fake', transport: 'stdio', command: process.execPath, args: [fakeServer, '--tools', '7'], enabled: true, ...extra });

async function until(read, done) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the condition was never met');
}

async function threadWithFakeServer() {
  await call('POST', '/mcp/servers', { scope: 'app', server: fakeConfig() });
  const thread = (await call('POST', '/chat/sessions', { projectId: demo.project })).body;
  const list = () => call('GET', `/chat/sessions/${thread.id}/mcp`).then((answer) => answer.body.data);
  await until(list, (servers) => servers.find((server) => server.key === 'app:fake')?.status === 'connected');
  return { thread, list };
}

describe('the MCP servers of a thread', () => {
  it('lists the servers the settings give a thread, and switches a server, a group and a tool for that thread only', async () => {
    const { thread, list } = await threadWithFakeServer();
    const fake = (await list()).find((server) => server.key === 'app:fake');
    assert.deepEqual([fake.on, fake.locked, fake.tools.length, fake.groups[0].key], [true, false, 7, 'images']);

    const put = (body) => call('PUT', `/chat/sessions/${thread.id}/mcp`, body);
    const groupOff = (await put({ server: 'app:fake', on: false, group: 'images' })).body.data.find((server) => server.key === 'app:fake');
    assert.equal(groupOff.groups.find((group) => group.key === 'images').on, false);
    const toolOff = (await put({ server: 'app:fake', on: false, tool: 'tool_6' })).body.data.find((server) => server.key === 'app:fake');
    assert.equal(toolOff.tools.find((tool) => tool.name === 'tool_6').on, false);
    const serverOff = (await put({ server: 'app:fake', on: false })).body.data.find((server) => server.key === 'app:fake');
    assert.equal(serverOff.on, false);

    const other = (await call('POST', '/chat/sessions', { projectId: demo.project })).body;
    const elsewhere = (await call('GET', `/chat/sessions/${other.id}/mcp`)).body.data.find((server) => server.key === 'app:fake');
    assert.deepEqual([elsewhere.on, elsewhere.groups[0].on, elsewhere.tools[5].on], [true, true, true], 'another thread keeps the settings');
    const settings = (await call('GET', '/mcp/servers')).body.data.app[0];
    assert.equal(settings.groups[0].on, true, 'the settings are unchanged');
  });

  it('refuses to switch on a server that is off in the settings, and turns away unknown names', async () => {
    const { thread } = await threadWithFakeServer();
    await call('POST', '/mcp/servers/app/fake/actions', { type: 'enable', enabled: false });
    const cases = [
      [{ server: 'app:fake', on: true }, 409],
      [{ server: 'app:nothing', on: true }, 404],
      [{ server: 'app:fake' }, 400],
    ];
    for (const [body, status] of cases) {
      assert.equal((await call('PUT', `/chat/sessions/${thread.id}/mcp`, body)).status, status, JSON.stringify(body));
    }
    const locked = (await call('GET', `/chat/sessions/${thread.id}/mcp`)).body.data.find((server) => server.key === 'app:fake');
    assert.deepEqual([locked.locked, locked.on], [true, false]);
  });

  it('gives the prompts and resources of the servers in use, asked of the running server', async () => {
    const { thread } = await threadWithFakeServer();
    const path = `/chat/sessions/${thread.id}/mcp`;
    const prompts = (await call('GET', `${path}/prompts`)).body.data;
    assert.deepEqual(prompts.map((prompt) => [prompt.server, prompt.command, prompt.arguments.map((argument) => argument.required)]), [['app:fake', 'summarize', [true, false]]]);
    const text = (await call('POST', `${path}/prompts`, { server: 'app:fake', name: 'summarize', arguments: { topic: 'the release', tone: 'calm' } })).body.data.text;
    assert.equal(text, 'Sum up the release in three lines in a calm tone.');

    const found = (await call('GET', `${path}/resources?q=PLAN`)).body.data;
    assert.deepEqual(found, [{ name: 'plan.md', uri: 'fake://notes/plan.md', server: 'Fake', serverKey: 'app:fake' }]);
    const resource = (await call('POST', `${path}/resources`, { server: 'app:fake', uri: 'fake://notes/plan.md' })).body.data.text;
    assert.equal(resource, 'Step one, then step two.');
    const unknown = await call('POST', `${path}/resources`, { server: 'app:fake', uri: 'fake://nothing' });
    assert.equal(unknown.status, 502);

    await call('PUT', path, { server: 'app:fake', on: false });
    assert.deepEqual((await call('GET', `${path}/prompts`)).body.data, [], 'a server off in the thread offers no prompts');
    assert.equal((await call('POST', `${path}/prompts`, { server: 'app:fake', name: 'summarize', arguments: {} })).status, 400);
  });
});
