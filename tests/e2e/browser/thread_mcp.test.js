import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { keepScreenshots as keepScreenshotsOf } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The MCP servers of one thread, from its composer: "/mcp" opens them, a server switched off there
// stays on in the settings, a prompt of a server lands in the composer through its form, and a
// resource found after "@" is added to the message.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const fakeServer = fileURLToPath(new URL('../../../devservice/fake-mcp/server.js', import.meta.url));
const keepScreenshots = (page, name) => keepScreenshotsOf(page, 'thread-mcp', name);

let browser;
let page;
let token;

async function call(method, path, body) {
  const answer = await fetch(`${service.endpoint}${path}`, {
    method,
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: answer.status, body: await answer.json() };
}

const composerBox = () => page.locator('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]').first();

async function runCommand(name) {
  const box = composerBox();
  await box.fill(`/${name}`);
  await page.getByRole('option', { name: new RegExp(`/${name}`) }).first().waitFor();
  await box.press('Enter');
}

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  token = await storedToken(page, localProfileId);
  assert.equal((await call('POST', '/config', [{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }])).status, 200);
  const saved = await call('POST', '/mcp/servers', {
    scope: 'app',
    server: { id: 'fake', name: 'Fake tools', transport: 'stdio', command: process.execPath, args: [fakeServer, '--tools', '7'], enabled: true },
  });
  assert.equal(saved.status, 200);
  await service.fixture('seed', { threads: [{ id: 'thread-mcp', projectId: project, ownerId: 'user-demo', title: 'Tools thread', messages: [] }] });
  await page.goto(`${server.origin}/projects/${project}/threads/thread-mcp`);
  await composerBox().waitFor();
});

after(async () => {
  await browser?.close();
});

describe('the MCP servers of a thread', () => {
  it('turns a server off for this thread only, from /mcp', async () => {
    await runCommand('mcp');
    const chip = page.getByTestId('mcp-thread-chip');
    await chip.getByText('MCP servers in this thread').waitFor();
    const row = chip.getByTestId('mcp-thread-server').filter({ hasText: 'Fake tools' });
    await row.getByText('Connected').waitFor();
    await row.getByText('2 of 2 groups · 7 tools').waitFor();
    await row.getByRole('button', { name: 'Show the groups of Fake tools' }).click();
    await row.getByRole('switch', { name: 'Fake tools › Images in this thread' }).waitFor();
    await keepScreenshots(page, 'servers');

    await row.getByRole('switch', { name: 'Fake tools › Images in this thread' }).click();
    await row.getByText('1 of 2 groups · 2 tools').waitFor();
    await row.getByRole('switch', { name: 'Fake tools in this thread' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="mcp-thread-server"] [role="switch"]')?.getAttribute('aria-checked') === 'false');
    assert.equal(await chip.getByTestId('mcp-thread-prompt').count(), 0, 'a server off offers no prompts');

    const switched = (await answeredRequests(service)).filter((request) => request.method === 'PUT' && request.path.endsWith('/chat/sessions/thread-mcp/mcp'));
    assert.deepEqual(switched.map((request) => request.body), [{ server: 'app:fake', on: false, group: 'images' }, { server: 'app:fake', on: false }]);
    const settings = (await call('GET', '/mcp/servers')).body.data.app[0];
    assert.deepEqual([settings.enabled, settings.groups[0].on], [true, true], 'the settings keep the server and its group on');

    await row.getByRole('switch', { name: 'Fake tools in this thread' }).click();
    await chip.getByTestId('mcp-thread-prompt').first().waitFor();
    await page.keyboard.press('Escape');
  });

  it('opens the newest file the servers made in this thread from "Made here"', async () => {
    await service.fixture('artifacts', {
      sessionId: 'thread-mcp',
      artifacts: [
        { id: 'made-old', name: 'first.md', kind: 'text', mimeType: 'text/markdown', content: '# First', madeAt: '2026-01-05T10:00:00.000Z' },
        { id: 'made-new', name: 'route.md', kind: 'text', mimeType: 'text/markdown', content: '# Route plan', madeAt: '2026-01-05T11:00:00.000Z' },
      ],
    });
    await runCommand('mcp');
    const made = page.getByTestId('mcp-thread-made-here');
    await made.getByText('Made here · 2').waitFor();
    await made.getByRole('button', { name: 'Open ›' }).click();
    await page.getByText('Route plan').first().waitFor();
    await page.keyboard.press('Escape');
  });

  it('puts a prompt in the message through its form, and a resource found after "@"', async () => {
    await runCommand('summarize');
    const form = page.getByTestId('mcp-prompt-form');
    await form.getByText('/summarize').waitFor();
    const put = form.getByRole('button', { name: 'Put in message' });
    assert.equal(await put.isDisabled(), true, 'the required topic is still empty');
    await form.getByLabel('topic').fill('the release');
    await keepScreenshots(page, 'prompt-form');
    await put.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]')?.value === 'Sum up the release in three lines.');

    const box = composerBox();
    await box.fill('Read @plan');
    await page.getByRole('option', { name: /plan\.md/ }).waitFor();
    await page.getByRole('option', { name: /plan\.md/ }).dispatchEvent('mousedown');
    await page.waitForFunction(() => document.querySelector('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]')?.value.endsWith('plan.md:\n\nStep one, then step two.'));
    assert.match(await box.inputValue(), /^Read\s/);
  });
});
