import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();
const screenshots = process.env.QUORBITAL_SCREENSHOT_DIR;

async function keepScreenshot(page, name) {
  if (!screenshots) return;
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: join(screenshots, `${name}.png`) });
}

// 250 service lines: every fifth an error record, every seventh a plain line.
function seededLines(count) {
  return Array.from({ length: count }, (_, index) => (index % 7 === 6
    ? `plain line ${index + 1}`
    : { level: index % 5 === 4 ? 50 : 30, time: Date.now() - (count - index) * 1000, msg: `record ${index + 1}`, module: index % 2 ? 'http' : 'db' }));
}

const rowNumbers = (page) => page.getByTestId('log-record-number').allTextContents();

describe('the logs page', () => {
  it('opens the latest page of the service log, pages back, lets the service search and keeps the filters after a reload', async () => {
    await service.fixture('service-log', { lines: seededLines(250) });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/logs' });
    try {
      await page.getByText('Application Logs').first().waitFor();
      await page.getByTestId('logs-page-summary').waitFor();
      assert.match(await page.getByTestId('logs-page-summary').textContent(), /Page 3 of 3 · Records 201–250 \/ 250/);
      assert.deepEqual((await rowNumbers(page)).slice(0, 2), ['201', '202']);
      await keepScreenshot(page, 'logs-latest');

      await page.getByRole('button', { name: 'Previous' }).click();
      await page.getByText(/Page 2 of 3/).waitFor();
      assert.equal((await rowNumbers(page))[0], '101');
      assert.equal(await page.getByRole('button', { name: 'Next' }).isEnabled(), true);

      await page.getByRole('textbox', { name: 'Search all fields' }).fill('record 24');
      await page.getByText(/Records 1–10 \/ 10/).waitFor();
      const searched = (await answeredRequests()).filter((request) => request.path === '/api/v1/logs/service/content' && request.query.search === 'record 24');
      assert.ok(searched.length > 0, 'the service was asked to search');
      assert.match(await page.getByTestId('log-filter-chip').count().then(String), /^0$/);

      await page.reload();
      await page.getByTestId('logs-page-summary').waitFor();
      assert.equal(await page.getByRole('textbox', { name: 'Search all fields' }).inputValue(), 'record 24');
      await page.getByText(/Records 1–10 \/ 10/).waitFor();
      await page.getByRole('button', { name: 'Clear filters' }).click();
      await page.getByText(/Records 201–250 \/ 250/).waitFor();
    } finally {
      await browser.close();
    }
  });

  it('says interface logs are read only in the desktop application', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/logs' });
    try {
      await page.getByRole('combobox', { name: 'Log source' }).click();
      await page.getByRole('option', { name: 'UI logs' }).click();
      await page.getByText('Local interface logs can be read only in the desktop application.', { exact: false }).waitFor();
      assert.equal(await page.getByRole('combobox', { name: 'Log file / date' }).count(), 0);
    } finally {
      await browser.close();
    }
  });
});

describe('the quick service logs', () => {
  it('shows the last lines, narrows them by level chip and appends a line the service writes', async () => {
    await service.fixture('service-log', { lines: seededLines(120) });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/projects' });
    try {
      await page.getByTestId('quick-logs-button').click();
      const panel = page.getByTestId('quick-logs-panel');
      await panel.getByTestId('log-record-row').first().waitFor();
      assert.match(await panel.getByTestId('quick-logs-file').textContent(), /page 3 of 3/);
      await panel.getByRole('button', { name: 'Errors', exact: true }).click();
      await panel.getByText(/^\s*\d+ of \d+ records\s*$/).waitFor();
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="quick-logs-panel"] [data-testid="log-record-row"]')]
        .every((row) => row.textContent.includes('Error')));

      await service.fixture('service-log', { lines: [{ level: 50, time: Date.now(), msg: 'a live failure' }, { level: 30, msg: 'a live info line' }] });
      await panel.getByText('a live failure').waitFor();
      assert.equal(await panel.getByText('a live info line').count(), 0);
      await keepScreenshot(page, 'quick-logs-live');
      await panel.getByRole('button', { name: 'All levels' }).click();
      await panel.getByText('a live info line').waitFor();
    } finally {
      await browser.close();
    }
  });
});

describe('the updates page', () => {
  it('runs a server update to its end and says the self-update is unavailable in a browser', async () => {
    await service.fixture('server-update', { currentVersion: '1.0.0', latestVersion: '1.1.0', downloadMs: 300, installMs: 300, restartMs: 400 });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/updates' });
    try {
      await page.getByText('Updates are unavailable in this build.').waitFor();
      const card = page.getByTestId('service-updates-server');
      await card.getByText('Version 1.1.0 is ready to install.').waitFor();
      await keepScreenshot(page, 'updates-ready');
      await card.getByRole('button', { name: 'Update server' }).click();
      await card.getByRole('progressbar', { name: 'Server update in progress' }).waitFor();
      await card.getByText('The service is up to date.').waitFor({ timeout: 15_000 });
      assert.equal(await card.getByRole('alert').count(), 0);
      assert.match(await card.textContent(), /Installed version\s*1\.1\.0/);
    } finally {
      await browser.close();
    }
  });
});

describe('the connections health panel', () => {
  it('shows a service slowed to 3.5 s as Degraded, then one answering 503 as Offline, and copies a report without the token', async () => {
    const { browser, context, page, token } = await signInAsNewUser(server, service, { path: '/projects' });
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
      await page.goto(`${server.origin}/settings/services`);
      const card = page.locator('[data-testid^="health-card-"]');
      await card.getByTestId('health-summary').waitFor({ timeout: 15_000 });
      // The next /health read, the one "Check again" sends, answers after 3.5 s.
      await service.fixture('delay', { method: 'GET', path: '/api/v1/health', ms: 3500 });
      await card.getByRole('button', { name: 'Check again' }).click();
      await page.waitForFunction(() => /answered in \d+(\.\d)? s/.test(document.querySelector('[data-testid="health-row-responds"]')?.textContent ?? ''), null, { timeout: 15_000 });
      assert.equal((await card.getByTestId('health-summary').textContent()).trim(), 'Degraded');
      // The delay is 3.5 s; a loaded machine adds its own tenths on top.
      const answered = (await card.getByTestId('health-row-responds').textContent()).match(/answered in (\d+\.\d) s/);
      assert.ok(answered && Number(answered[1]) >= 3.5 && Number(answered[1]) < 5, `answered in ${answered?.[1]} s`);
      await keepScreenshot(page, 'health-degraded');
      await card.getByRole('button', { name: 'Copy details for admin' }).click();
      await page.getByText('Details copied').first().waitFor();
      const report = await page.evaluate(() => navigator.clipboard.readText());
      assert.ok(report.includes(`- Service responds: warning · answered in ${answered[1]} s`), report);
      assert.ok(!report.includes(token), 'the report carries no token');

      await service.fixture('fail', { method: 'GET', path: '/api/v1/health', status: 503, count: 20 });
      await card.getByRole('button', { name: 'Check again' }).click();
      await page.waitForFunction(() => document.querySelector('[data-testid="health-summary"]')?.textContent.trim() === 'Offline', null, { timeout: 15_000 });
      assert.match(await card.getByTestId('health-row-responds').textContent(), /the database is unavailable/);
    } finally {
      await browser.close();
    }
  });
});

describe('service connections', () => {
  it('adds, tests, saves and removes a connection; an address with a query fails the test', async () => {
    const { browser, page } = await signInAsNewUser(server, service, { path: '/projects' });
    try {
      await page.goto(`${server.origin}/settings/services`);
      const profiles = page.getByTestId('service-profiles');
      await profiles.getByTestId('service-profile-row').first().waitFor();
      await profiles.getByRole('button', { name: 'Add connection' }).click();
      const editor = page.getByTestId('service-profile-editor');
      await editor.getByRole('textbox', { name: 'Name' }).fill('Second service');
      await editor.getByRole('textbox', { name: 'Service API URL' }).fill(`${service.endpoint}?x=1`);
      await editor.getByRole('button', { name: 'Test connection' }).click();
      await editor.getByText('Connection test failed').waitFor();
      assert.match(await editor.textContent(), /cannot contain query parameters/);

      await editor.getByRole('textbox', { name: 'Service API URL' }).fill(service.endpoint);
      assert.equal(await editor.getByText('Connection test failed').count(), 0);
      await editor.getByRole('button', { name: 'Test connection' }).click();
      await editor.getByText('Connection test passed').waitFor();
      assert.match(await editor.textContent(), /Connection successful \(service status: ok\) · version /);
      await keepScreenshot(page, 'connection-editor');
      await editor.getByRole('button', { name: 'Save connection' }).click();
      await profiles.getByTestId('service-profile-row').nth(1).waitFor();
      assert.match(await profiles.getByTestId('service-profile-row').nth(1).textContent(), /Second service.*Personal service/);

      await profiles.getByRole('button', { name: 'Remove Second service' }).click();
      await page.getByRole('button', { name: 'Remove', exact: true }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="service-profile-row"]').length === 1);
      assert.equal(await profiles.getByRole('button', { name: 'Remove Demo service' }).isDisabled(), true);
    } finally {
      await browser.close();
    }
  });
});

// Last in the file: the seeded team stays on the service.
describe('the updates page for a team member', () => {
  it('shows a member of the active team only the owner sentence: no version, no button, no error', async () => {
    await service.fixture('server-update', { currentVersion: '1.0.0', latestVersion: '1.1.0' });
    await service.fixture('seed', {
      users: [{ id: 'user-owner', name: 'Owner User', email: 'owner@quorbital.test' }],
      teams: [{ id: 'team-updates', name: 'Updates team', members: [{ userId: 'user-owner', role: 'owner' }, { userId: 'user-demo', role: 'member' }] }],
    });
    const { browser, page } = await signInAsNewUser(server, service, { path: '/settings/providers' });
    try {
      await page.getByTestId('team-scope-menu').click();
      await page.getByRole('menuitem', { name: /Updates team/ }).click();
      await page.waitForURL((url) => url.pathname !== '/settings/providers');
      await page.goto(`${server.origin}/settings/updates`);
      const card = page.getByTestId('service-updates-server');
      const ownerOnly = 'Only the owner of the machine this service runs on can update it.';
      await card.getByText(ownerOnly).waitFor();
      await keepScreenshot(page, 'updates-member');
      const statusReads = (await answeredRequests()).filter((request) => request.path === '/api/v1/updates/server');
      assert.ok(statusReads.length > 0, 'the status was asked for');
      assert.equal(await card.getByRole('alert').count(), 0);
      assert.equal(await card.getByRole('button').count(), 0);
      assert.doesNotMatch(await card.textContent(), /Version 1\.1\.0|Installed version|permission/i);
    } finally {
      await browser.close();
    }
  });
});

async function answeredRequests() {
  const response = await fetch(`${service.origin}/__fixture/requests`);
  return (await response.json()).requests;
}
