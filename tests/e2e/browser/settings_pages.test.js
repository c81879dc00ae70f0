import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { keepScreenshots as keepScreenshotsOf } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();
const typedKey = 'sk-or-v1-typed-by-the-user-0042';

const keepScreenshots = (page, name) => keepScreenshotsOf(page, 'settings', name);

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

describe('the application settings pages', () => {
  it('walks general, providers and developer as a new user: the workspace is chosen by browsing, a provider key never comes back, the signing secret is never sent', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings' });
    const answers = collectAnswers(page);
    try {
      const folder = page.getByLabel('Workspace directory');
      await folder.waitFor();
      assert.equal(await folder.inputValue(), '~/workspace');
      await keepScreenshots(page, 'general');

      await page.goto(`${server.origin}/settings/providers`);
      await page.getByTestId('provider-row').first().waitFor();
      await page.getByRole('button', { name: 'New Provider' }).click();
      const dialog = page.getByTestId('provider-dialog');
      await dialog.getByLabel('Provider Name').fill('My router');
      await dialog.getByRole('combobox').first().click();
      await page.getByRole('option', { name: 'OpenRouter' }).click();
      await dialog.getByLabel('Api key').fill(typedKey);
      await keepScreenshots(page, 'provider-dialog');
      await page.getByRole('button', { name: 'Create', exact: true }).click();
      await page.getByRole('button', { name: 'My router' }).waitFor();
      await dialog.waitFor({ state: 'detached' });

      await page.getByRole('button', { name: 'My router' }).click();
      await dialog.getByLabel('Provider Name').fill('Team router');
      assert.equal(await dialog.getByLabel('Api key').inputValue(), '');
      await page.getByRole('button', { name: 'Update', exact: true }).click();
      await page.getByRole('button', { name: 'Team router' }).waitFor();
      await keepScreenshots(page, 'providers');

      const row = page.getByTestId('provider-row').filter({ hasText: 'Team router' });
      await row.getByRole('button', { name: 'Delete provider' }).click();
      await page.getByRole('button', { name: 'Delete', exact: true }).click();
      await row.waitFor({ state: 'detached' });

      const sent = (await answeredRequests(service)).filter((request) => request.path.startsWith('/api/v1/agent-providers'));
      const rename = sent.find((request) => request.method === 'PATCH');
      assert.ok(rename && !('apiKey' in (rename.body?.config ?? {})), 'the rename keeps the stored key');
      assert.ok(sent.some((request) => request.method === 'DELETE'));
      assert.ok(!(await page.locator('body').innerText()).includes(typedKey));
      assert.ok(!answers.some((body) => body.includes(typedKey)), 'no answer carried the typed key');

      await page.goto(`${server.origin}/settings/developer`);
      await page.getByTestId('developer-mode').click();
      await page.getByTestId('app-config-empty').waitFor();
      await page.getByRole('button', { name: 'Add setting' }).click();
      const before = (await answeredRequests(service)).length;
      const rawDialog = page.getByTestId('app-config-dialog');
      await rawDialog.getByLabel('Key').fill(' jwt_secret ');
      await rawDialog.getByLabel('Value (JSON or string)').fill('guessed');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('JWT_SECRET cannot be changed from this page.').waitFor();
      const posted = (await answeredRequests(service)).slice(before).filter((request) => request.method === 'POST' && request.path === '/api/v1/config');
      assert.deepEqual(posted, []);

      await rawDialog.getByLabel('Key').fill('retry_budget');
      await rawDialog.getByLabel('Value (JSON or string)').fill('42');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByTestId('app-config-row').filter({ hasText: 'RETRY BUDGET' }).waitFor();
      await keepScreenshots(page, 'developer');
      const saved = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path === '/api/v1/config');
      assert.deepEqual(saved.at(-1).body, [{ key: 'RETRY_BUDGET', value: 42 }]);

      await page.goto(`${server.origin}/settings`);
      await folder.waitFor();
      await page.getByRole('button', { name: 'Browse' }).click();
      const browser_ = page.getByTestId('directory-browser');
      await browser_.getByRole('button', { name: 'demo-project', exact: true }).click();
      await browser_.getByRole('button', { name: '..' }).waitFor();
      await keepScreenshots(page, 'directory-picker');
      await page.getByRole('button', { name: 'Select this directory' }).click();
      await browser_.waitFor({ state: 'detached' });
      assert.match(await folder.inputValue(), /\/workspace\/demo-project$/);
      await page.getByTestId('autosave-status').filter({ hasText: 'Saved' }).waitFor();
      const moved = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.path === '/api/v1/config');
      assert.deepEqual(moved.body, [{ key: 'WORKSPACE_DIR', value: await folder.inputValue() }]);
    } finally {
      await browser.close();
    }
  });

  it('refuses a timeout over the limit on the execution page and saves the fixed value in one request', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/execution' });
    const configPosts = async () => (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path === '/api/v1/config');
    try {
      await page.getByTestId('agent-defaults').getByRole('button', { name: 'Step by step' }).click();
      await page.getByTestId('autosave-status').first().filter({ hasText: 'Saved' }).waitFor();
      assert.deepEqual((await configPosts()).at(-1).body, [{ key: 'RESEARCH_ACTION_MODE', value: 'act' }]);

      await page.getByTestId('execution-advanced').click();
      const timeout = page.getByLabel('Local model maximum call duration (seconds)');
      await timeout.waitFor();
      const before = (await configPosts()).length;
      await timeout.fill('2147484');
      await timeout.press('Tab');
      await page.getByTestId('timeouts-error').waitFor();
      assert.match(await page.getByTestId('timeouts-error').textContent(), /between 0 and 2147483 seconds/);
      await keepScreenshots(page, 'execution');
      await page.waitForTimeout(900);
      assert.equal((await configPosts()).length, before, 'the refused value is never sent');

      await timeout.fill('2147483');
      await timeout.press('Tab');
      await page.getByTestId('agent-execution-settings').getByTestId('autosave-status').filter({ hasText: 'Saved' }).waitFor();
      const sent = (await configPosts()).slice(before);
      assert.equal(sent.length, 1);
      assert.deepEqual(sent[0].body.find((entry) => entry.key === 'AGENT_CALL_TIMEOUT_LOCAL_SECONDS'), { key: 'AGENT_CALL_TIMEOUT_LOCAL_SECONDS', value: 2147483 });

      await page.goto(`${server.origin}/settings/backups`);
      await page.getByLabel('Create a backup every (days)').waitFor();
      await keepScreenshots(page, 'backups');
    } finally {
      await browser.close();
    }
  });

  it('saves step budgets and background caps together, refuses a cost of 0 without sending it, and deletes the budgets once every field is empty', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/execution' });
    const budgetChanges = async () => (await answeredRequests(service)).filter((request) => (request.method === 'POST' && request.path === '/api/v1/config'
      && request.body?.[0]?.key === 'EXECUTION_BUDGET_LIMITS') || (request.method === 'DELETE' && request.path === '/api/v1/config/EXECUTION_BUDGET_LIMITS'));
    const untilChanges = async (count) => {
      for (let attempt = 0; attempt < 100 && (await budgetChanges()).length < count; attempt += 1) await page.waitForTimeout(100);
      return budgetChanges();
    };
    try {
      const defaults = page.getByTestId('agent-defaults');
      const cost = page.locator('#budget-run-costUsd');
      await cost.fill('0');
      await defaults.getByTestId('autosave-status').filter({ hasText: 'Fix the highlighted limits to save them.' }).waitFor();
      await page.getByTestId('budget-run').getByText('Enter an amount above 0.').waitFor();
      await page.waitForTimeout(900);
      assert.equal((await budgetChanges()).length, 0, 'the refused budget is never sent');

      await cost.fill('7');
      await page.getByTestId('budget-run').getByRole('switch').first().click();
      await page.getByTestId('background-dailyUsd').fill('none');
      const [saved] = (await untilChanges(1)).slice(-1);
      await page.waitForTimeout(900);
      assert.deepEqual((await budgetChanges()).at(-1).body, [{
        key: 'EXECUTION_BUDGET_LIMITS', value: { run: { costUsd: 7, activeMinutes: null }, background: { dailyUsd: null } },
      }], `saved ${JSON.stringify(saved.body)}`);
      await keepScreenshots(page, 'execution-budgets');

      const before = (await budgetChanges()).length;
      await cost.fill('');
      await page.getByTestId('budget-run').getByRole('switch').first().click();
      await page.getByTestId('background-dailyUsd').fill('');
      const last = (await untilChanges(before + 1)).at(-1);
      await page.waitForTimeout(900);
      assert.equal(`${(await budgetChanges()).at(-1).method}`, 'DELETE', `last change ${JSON.stringify(last)}`);
      assert.equal(await page.getByRole('button', { name: 'Propose' }).getAttribute('aria-pressed'), 'true');
    } finally {
      await browser.close();
    }
  });

  it('shows the service diagnostics on the about page, without the desktop service state in a browser', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/about' });
    try {
      await page.getByTestId('about-databaseStatus').filter({ hasText: 'Connected' }).waitFor();
      assert.match(await page.getByTestId('about-serviceStatus').textContent(), /Running · API responding/);
      assert.doesNotMatch(await page.getByTestId('about-serviceStatus').textContent(), /Desktop service/);
      await keepScreenshots(page, 'about');
      await page.getByRole('button', { name: 'Refresh service status' }).click();
      await page.getByTestId('about-installationKind').filter({ hasNotText: 'Checking' }).waitFor();
    } finally {
      await browser.close();
    }
  });

  it('renames the chosen team, invites a member to it and copies the one-time link', async () => {
    const { browser, context, page } = await signInAsNewUser(server, service, { path: '/settings/team' });
    try {
      await page.getByTestId('team-none').waitFor();
      await page.getByTestId('team-scope-menu').click();
      await page.getByRole('menuitem', { name: /Demo team/ }).click();
      await page.waitForURL((url) => url.pathname !== '/settings/team');
      await page.goto(`${server.origin}/settings/team`);
      await page.getByTestId('team-member-row').first().waitFor();
      const rename = page.getByLabel('Team name for Demo team');
      const saveName = page.getByTestId('team-entry').filter({ has: rename }).getByRole('button', { name: 'Save name' });
      await rename.fill('  Demo team ');
      assert.equal(await saveName.isDisabled(), true, 'the same name cannot be saved');
      await rename.fill('Platform team');
      await saveName.click();
      await page.getByText('The team is now named Platform team.').first().waitFor();
      await page.getByLabel('Team name for Platform team').waitFor();
      const renamed = (await answeredRequests(service)).find((request) => request.method === 'PATCH' && /^\/api\/v1\/teams\/[^/]+$/.test(request.path));
      assert.deepEqual(renamed.body, { name: 'Platform team' });
      await page.getByTestId('team-invite-form').getByLabel('E-mail').fill('newcomer@example.com');
      await page.getByRole('button', { name: 'Create invitation' }).click();
      const link = page.getByTestId('team-invitation-link').getByRole('textbox');
      await link.waitFor();
      const shown = new URL(await link.inputValue());
      assert.equal(shown.pathname, '/auth/login');
      assert.ok(shown.searchParams.get('invitationId') && shown.searchParams.get('invite'));
      await page.getByTestId('team-invitation-row').filter({ hasText: 'newcomer@example.com' }).waitFor();
      await keepScreenshots(page, 'team');
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
      await page.getByRole('button', { name: 'Copy link' }).click();
      await page.getByText('Invitation link copied').first().waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shown.toString());
    } finally {
      await browser.close();
    }
  });

  it('applies the theme at once and lists the shortcuts without the desktop-only Talk live row in a browser', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/appearance' });
    try {
      await page.getByRole('button', { name: 'Dark' }).click();
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
      await page.getByRole('button', { name: 'Compact' }).click();
      assert.equal(await page.getByRole('button', { name: 'Compact' }).getAttribute('aria-pressed'), 'true');
      await page.getByRole('button', { name: 'System' }).click();
      await keepScreenshots(page, 'appearance');

      await page.goto(`${server.origin}/settings/shortcuts`);
      await page.getByTestId('shortcut-row').first().waitFor();
      const rows = await page.getByTestId('shortcut-row').allInnerTexts();
      assert.ok(rows.some((row) => row.startsWith('Settings')), rows.join(' | '));
      assert.ok(!rows.some((row) => /Talk live/.test(row)));
      assert.equal(await page.getByTestId('shortcut-live-note').count(), 0);
      await keepScreenshots(page, 'shortcuts');
    } finally {
      await browser.close();
    }
  });

  it('restarts a seeded local model server and shows it starting, then running; a server without a model file cannot start', async () => {
    await service.fixture('local-model-servers', {
      scope: { userId: 'user-demo', teamId: null },
      servers: [
        { role: 'embedding', status: 'running', model: 'nomic-embed-text-v1.5', modelPath: '/models/nomic.gguf', port: 8089, pid: 77, startedAt: new Date(Date.now() - 61 * 60_000).toISOString() },
        { role: 'systemOne', status: 'stopped' },
      ],
    });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/local-models' });
    try {
      await page.getByTestId('server-state-embedding').filter({ hasText: 'Running' }).waitFor();
      await page.getByText('Up for 1 h 1 min.').waitFor();
      assert.equal(await page.getByTestId('server-actions-systemOne').getByRole('button', { name: 'Start' }).isDisabled(), true);
      await keepScreenshots(page, 'local-models');
      await page.getByTestId('server-actions-embedding').getByRole('button', { name: 'Restart' }).click();
      await page.getByTestId('server-state-embedding').filter({ hasText: 'Starting…' }).waitFor();
      await page.getByTestId('server-state-embedding').filter({ hasText: 'Running' }).waitFor();
      await page.getByText('127.0.0.1:8089 · process 4242').waitFor();
    } finally {
      await browser.close();
    }
  });

  it('asks for the key before a search API is saved, then saves it once and never shows it again', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/providers' });
    const puts = async () => (await answeredRequests(service)).filter((request) => request.method === 'PUT' && request.path === '/api/v1/config/web-search');
    try {
      const panel = page.getByTestId('web-search');
      await panel.getByLabel('Search with').click();
      await page.getByRole('option', { name: 'Search API' }).click();
      await page.getByText('Enter the key to save the search settings.').waitFor();
      await page.waitForTimeout(1300);
      assert.deepEqual(await puts(), []);
      await panel.getByLabel('API key').fill('brave-typed-key');
      await page.getByText('A key is saved; type a new one to replace it.').waitFor();
      assert.equal(await panel.getByLabel('API key').inputValue(), '');
      assert.equal((await puts()).length, 1);
      await keepScreenshots(page, 'web-search');
    } finally {
      await browser.close();
    }
  });

  it('clears the web cache with progress and reads its size again when done', async () => {
    await service.fixture('cache', { bytes: 5 * 1024 * 1024, files: 8 });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/providers' });
    try {
      await page.getByTestId('cache-size').filter({ hasText: '5 MB' }).waitFor();
      await page.getByRole('button', { name: 'Clear cache' }).click();
      await page.getByTestId('cache-size').filter({ hasText: '0 B' }).waitFor();
      assert.equal(await page.getByRole('button', { name: 'Clear cache' }).isDisabled(), true);
      const reads = (await answeredRequests(service)).filter((request) => request.method === 'GET' && request.path === '/api/v1/cache');
      assert.ok(reads.length >= 2, 'the size is read again after clearing');
    } finally {
      await browser.close();
    }
  });

  it('shows a team member the settings read-only: no New Provider, the managed notice, no invitation form or Remove', async () => {
    await service.fixture('seed', {
      users: [{ id: 'user-other', name: 'Other User', email: 'other@quorbital.test' }],
      teams: [{ id: 'team-shared', name: 'Shared team', members: [{ userId: 'user-other', role: 'owner' }, { userId: 'user-demo', role: 'member' }] }],
    });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/providers' });
    try {
      await page.getByTestId('team-scope-menu').click();
      await page.getByRole('menuitem', { name: /Shared team/ }).click();
      await page.waitForURL((url) => url.pathname !== '/settings/providers');
      await page.goto(`${server.origin}/settings/providers`);
      await page.getByTestId('provider-row').first().waitFor();
      assert.equal(await page.getByRole('button', { name: 'New Provider' }).count(), 0);
      await page.goto(`${server.origin}/settings/backups`);
      await page.getByTestId('managed-settings-notice').waitFor();
      await page.goto(`${server.origin}/settings`);
      await page.getByText('Only the owner of the machine the service runs on can move the workspace.').waitFor();
      assert.equal(await page.getByLabel('Workspace directory').isDisabled(), true);
      assert.equal(await page.getByRole('button', { name: 'Browse' }).count(), 0);
      await page.goto(`${server.origin}/settings/team`);
      await page.getByTestId('team-member-row').nth(1).waitFor();
      assert.equal(await page.getByTestId('team-invite-form').count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Remove' }).count(), 0);
      assert.equal(await page.getByRole('combobox').count(), 0);
    } finally {
      await browser.close();
    }
  });
});
