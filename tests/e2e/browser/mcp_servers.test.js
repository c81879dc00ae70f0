import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { keepScreenshots as keepScreenshotsOf } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();
const fakeServer = fileURLToPath(new URL('../../../devservice/fake-mcp/server.js', import.meta.url));
const apiKey = 'sk-fake-mcp-typed-by-the-user-2718';
const digestLine = `env API_KEY sha256=${createHash('sha256').update(apiKey).digest('hex')}`;
const keepScreenshots = (page, name) => keepScreenshotsOf(page, 'mcp', name);

// Every answer body the page received, as text.
function collectAnswers(page) {
  const bodies = [];
  page.on('response', async (response) => {
    try {
      bodies.push(await response.text());
    } catch {
      // Redirects and aborted requests have no body.
    }
  });
  return bodies;
}

async function readLog(page) {
  await page.getByRole('tab', { name: 'Log' }).click();
  await page.getByRole('button', { name: 'Refresh' }).click();
  return page.getByTestId('mcp-log').innerText();
}

describe('the MCP servers page', () => {
  it('adds a command server with a key, shows it connected with its tools and log, keeps the key through an edit and never shows it', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/mcp' });
    const answers = collectAnswers(page);
    try {
      await page.getByText('No servers yet.', { exact: false }).waitFor();
      await keepScreenshots(page, 'empty');
      await page.getByRole('button', { name: 'Add server' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add MCP server' });
      await dialog.getByRole('tab', { name: 'Command' }).click();
      await dialog.getByLabel('Name').fill('Fake tools');
      await dialog.getByLabel('Command', { exact: true }).fill(process.execPath);
      await dialog.getByLabel('Arguments').fill(`"${fakeServer}" --tools 7 --report-env API_KEY`);
      await dialog.getByLabel('Environment').fill(`API_KEY=${apiKey}`);
      await keepScreenshots(page, 'add-command');
      await dialog.getByTestId('mcp-add-confirm').click();
      await dialog.waitFor({ state: 'detached' });

      const detail = page.getByTestId('mcp-server-detail');
      await detail.getByTestId('mcp-detail-status').filter({ hasText: 'Connected' }).waitFor();
      await detail.getByText('7 tools in 4 groups · agents get 7', { exact: false }).waitFor();
      await keepScreenshots(page, 'connected');
      await page.getByRole('button', { name: 'Show tools of Images' }).click();
      await detail.getByText('tool_1', { exact: true }).waitFor();
      assert.ok((await readLog(page)).includes(digestLine));

      await page.getByRole('tab', { name: 'Connection' }).click();
      assert.equal(await detail.getByTestId('mcp-connection').getByText('••••').count(), 1);
      await detail.getByRole('button', { name: 'Edit' }).click();
      await detail.getByLabel('Start timeout (s)').fill('20');
      await keepScreenshots(page, 'edit');
      await detail.getByRole('button', { name: 'Save and reconnect' }).click();
      await detail.getByTestId('mcp-connection').getByText('20 s', { exact: true }).waitFor();
      await detail.getByTestId('mcp-detail-status').filter({ hasText: 'Connected' }).waitFor();
      let log = '';
      for (let attempt = 0; attempt < 20 && log.split(digestLine).length < 3; attempt += 1) log = await readLog(page);
      assert.equal(log.split(digestLine).length - 1, 2, 'the restarted server got the same key');
      await keepScreenshots(page, 'log');

      assert.ok(!(await page.locator('body').innerText()).includes(apiKey));
      assert.ok(!answers.some((body) => body.includes(apiKey)), 'no answer carried the key');
      assert.ok(!JSON.stringify(await answeredRequests(service)).includes(apiKey), 'the request log holds no key');
      assert.ok(!service.output.join('').includes(apiKey), 'the service log holds no key');
    } finally {
      await browser.close();
    }
  });

  it('switches a group off and moves another with Alt+Down; pasting two servers offers "Add 2 servers"', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/mcp' });
    try {
      await page.getByRole('button', { name: 'Add server' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add MCP server' });
      await dialog.getByRole('tab', { name: 'Paste config' }).click();
      await dialog.getByLabel('Config').fill(JSON.stringify({ mcpServers: { fake: { command: process.execPath, args: [fakeServer, '--tools', '12'] }, docs: { url: 'http://127.0.0.1:9/mcp' } } }));
      await dialog.getByTestId('mcp-parsed').filter({ hasText: 'fake' }).waitFor();
      await keepScreenshots(page, 'paste');
      await dialog.getByRole('button', { name: 'Add 2 servers' }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.getByTestId('mcp-server-row').nth(1).waitFor();
      assert.equal(await page.getByTestId('mcp-server-row').count(), 2);

      await page.getByTestId('mcp-server-row').filter({ hasText: 'fake' }).click();
      const detail = page.getByTestId('mcp-server-detail');
      await detail.getByTestId('mcp-detail-status').filter({ hasText: 'Connected' }).waitFor();
      await detail.getByRole('switch', { name: 'Images on' }).click();
      await detail.getByText('12 tools in 5 groups · agents get 7', { exact: false }).waitFor();
      await detail.getByRole('button', { name: 'Drag to reorder Images (Alt+Up or Alt+Down)' }).press('Alt+ArrowDown');
      const rows = detail.getByTestId('mcp-group-row');
      await rows.nth(1).getByText('Images', { exact: true }).waitFor();
      assert.equal(await rows.nth(0).getByText('Files', { exact: true }).count(), 1);
      await detail.getByRole('button', { name: 'New group' }).click();
      const form = page.getByRole('dialog', { name: 'New group' });
      await form.getByLabel('Name').fill('Hero shots');
      await form.getByLabel('Filter tools').fill('call 1');
      await form.getByText('All 4 shown', { exact: true }).click();
      await keepScreenshots(page, 'group-form');
      // After the filter changes, each row shows its own tool's tick.
      await form.getByLabel('Filter tools').fill('');
      assert.equal(await form.getByRole('checkbox', { name: 'tool_2', exact: true }).isChecked(), false);
      assert.equal(await form.getByRole('checkbox', { name: 'tool_10', exact: true }).isChecked(), true);
      await form.getByRole('button', { name: 'Make group' }).click();
      await rows.filter({ hasText: 'Hero shots' }).getByText('4 of 4 tools on · your group').waitFor();
      await keepScreenshots(page, 'groups');
      const orders = (await answeredRequests(service)).filter((request) => request.path.endsWith('/actions') && request.body?.change?.type === 'order');
      assert.deepEqual(orders.map((request) => request.body.change.keys), [['files', 'images', 'search', 'other', 'none']]);
      const created = (await answeredRequests(service)).find((request) => request.body?.change?.type === 'create');
      assert.deepEqual(created.body.change, { type: 'create', name: 'Hero shots', tools: ['tool_1', 'tool_10', 'tool_11', 'tool_12'] });
    } finally {
      await browser.close();
    }
  });

  it('shows a repository server waiting for trust without Reconnect, and "Trust and use" starts it', async () => {
    await service.fixture('mcp', {
      projectId: 'project-demo-personal',
      repository: [{ id: 'repo-tools', name: 'Repository tools', transport: 'stdio', command: process.execPath, args: [fakeServer, '--tools', '2'], source: 'tools/.mcp.json' }],
    });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/projects/project-demo-personal/config/mcp' });
    try {
      await page.getByTestId('mcp-server-row').filter({ hasText: 'Repository tools' }).click();
      const detail = page.getByTestId('mcp-server-detail');
      await detail.getByTestId('mcp-trust-notice').getByText('tools/.mcp.json asks to start this command', { exact: false }).waitFor();
      assert.equal(await detail.getByRole('button', { name: 'Reconnect' }).count(), 0);
      await keepScreenshots(page, 'trust');
      await detail.getByRole('button', { name: 'Trust and use' }).click();
      await detail.getByTestId('mcp-detail-status').filter({ hasText: 'Connected' }).waitFor();
      await detail.getByText('2 tools in 3 groups · agents get 2', { exact: false }).waitFor();
    } finally {
      await browser.close();
    }
  });

  it('shows a team member no Add server in the app, disabled command fields in a project and a command server\'s trust disabled', async () => {
    await service.fixture('seed', {
      users: [{ id: 'user-other', name: 'Other User', email: 'other@quorbital.test' }],
      teams: [{ id: 'team-shared', name: 'Shared team', members: [{ userId: 'user-other', role: 'owner' }, { userId: 'user-demo', role: 'member' }] }],
      projects: [{ id: 'project-shared', name: 'Shared project', teamId: 'team-shared', ownerId: 'user-other' }],
    });
    await service.fixture('mcp', {
      projectId: 'project-shared',
      repository: [{ id: 'repo-tools', name: 'Repository tools', transport: 'stdio', command: process.execPath, args: [fakeServer] }],
    });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/mcp' });
    try {
      await page.getByTestId('team-scope-menu').click();
      await page.getByRole('menuitem', { name: /Shared team/ }).click();
      await page.waitForURL((url) => url.pathname !== '/settings/mcp');
      await page.goto(`${server.origin}/settings/mcp`);
      await page.getByText('No app servers yet.').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Add server' }).count(), 0);

      await page.goto(`${server.origin}/projects/project-shared/config/mcp`);
      await page.getByTestId('mcp-server-row').filter({ hasText: 'Repository tools' }).click();
      const notice = page.getByTestId('mcp-trust-notice');
      await notice.getByText('Only the owner of this service\'s computer adds command servers', { exact: false }).waitFor();
      assert.equal(await notice.getByRole('button', { name: 'Trust and use' }).isDisabled(), true);
      await page.getByRole('button', { name: 'Add server' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add MCP server' });
      assert.equal(await dialog.getByRole('tab', { name: 'From other tools' }).count(), 0);
      await dialog.getByRole('tab', { name: 'Command' }).click();
      await dialog.getByTestId('mcp-commands-warning').waitFor();
      assert.equal(await dialog.getByLabel('Command', { exact: true }).isDisabled(), true);
      await keepScreenshots(page, 'member');
    } finally {
      await browser.close();
    }
  });

  it('chooses the default model of a server that bills by model from its listing', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/mcp' });
    try {
      await page.getByRole('button', { name: 'Add server' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add MCP server' });
      await dialog.getByRole('tab', { name: 'Paste config' }).click();
      await dialog.getByLabel('Config').fill(JSON.stringify({ mcpServers: { images: { command: process.execPath, args: [fakeServer, '--models'] } } }));
      await dialog.getByRole('button', { name: 'Add server' }).click();
      const detail = page.getByTestId('mcp-server-detail');
      await detail.getByTestId('mcp-detail-status').filter({ hasText: 'Connected' }).waitFor();
      await page.getByRole('tab', { name: 'Profile' }).click();
      await detail.getByLabel('Default model of Image models').click();
      await page.getByRole('option', { name: /Best · best-2/ }).click();
      await detail.getByRole('button', { name: 'Profile\'s choice' }).waitFor();
      await keepScreenshots(page, 'models');
      const chosen = (await answeredRequests(service)).filter((request) => request.body?.type === 'models');
      assert.deepEqual(chosen.map((request) => request.body), [{ type: 'models', kind: 'image', default: 'best-2' }]);
    } finally {
      await browser.close();
    }
  });
});
