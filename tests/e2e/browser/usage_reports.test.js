import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The detailed reports in Chromium over the seeded records: choosing "Failed" on the agent report,
// a page past the end, sorting, and debug data whose markup stays inert.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const reports = `/projects/${project}/reports`;

let browser;
let page;

const clearRequests = () => fetch(`${service.origin}/__fixture/requests`, { method: 'DELETE' });
const requestLog = async (part) => {
  const answer = await fetch(`${service.origin}/__fixture/requests`).then((response) => response.json());
  return answer.requests.filter((request) => request.method === 'GET' && request.path.includes(part));
};

before(async () => {
  await new Promise((resolve) => { const wait = () => (service.endpoint ? resolve() : setTimeout(wait, 50)); wait(); });
  ({ browser, page } = await signInAsNewUser(server, service, { path: `${reports}/usage` }));
});

after(async () => {
  await browser?.close();
});

describe('the detailed reports', () => {
  it('sends status=failed when "Failed" is chosen and badges failures in the error colour', async () => {
    await page.goto(`${server.origin}${reports}/agents`);
    await page.getByTestId('report-row').first().waitFor();
    assert.equal(await page.title(), 'Agent Execution Report - Quorbital');
    await clearRequests();
    await page.getByTestId('report-filter-status').click();
    await page.getByRole('option', { name: 'Failed' }).click();
    await page.getByRole('button', { name: 'Apply filters' }).click();
    await page.waitForURL(/status=failed/);
    await page.getByTestId('report-row').first().waitFor();
    const badges = await page.getByTestId('report-status').allTextContents();
    assert.ok(badges.length > 0 && badges.every((text) => text.trim() === 'failed'));
    assert.match(await page.getByTestId('report-status').first().getAttribute('class'), /error/);
    const sent = await requestLog('/stats/agents');
    assert.ok(sent.some((request) => request.query.status === 'failed'));
    await keepScreenshots(page, 'reports', 'agents-failed');
  });

  it('moves a page past the end to the last page', async () => {
    await page.goto(`${server.origin}${reports}/agents?status=failed&page=7`);
    await page.waitForURL(/page=2(&|$)/);
    await page.getByTestId('report-showing').filter({ hasText: /Showing 26–/ }).waitFor();
  });

  it('sorts usage by total and shows debug data with its markup inert', async () => {
    await page.goto(`${server.origin}${reports}/usage`);
    await page.getByTestId('report-row').first().waitFor();
    await page.getByTestId('report-sort-total').click();
    await page.waitForURL(/sortBy=total&sortOrder=asc/);
    await page.getByTestId('report-debug-open').first().click();
    const panel = page.getByTestId('report-debug');
    await panel.getByText('Model').first().waitFor();
    assert.equal(await panel.locator('img[onerror], script').count(), 0);
    await page.getByRole('tab', { name: 'Requests' }).click();
    await panel.getByText('USER').waitFor();
    assert.ok((await panel.locator('pre code').count()) >= 1);
    await keepScreenshots(page, 'reports', 'debug');
    assert.notEqual(await page.title(), 'pwned');
  });

  it('opens the overview with its cards and asks for no context window without a session', async () => {
    await clearRequests();
    await page.goto(`${server.origin}${reports}`);
    await page.getByTestId('overview-card').first().waitFor();
    assert.equal(await page.title(), 'Project Reports - Quorbital');
    await page.getByTestId('overview-tasks').getByRole('link').first().waitFor();
    await page.getByTestId('overview-pressure-empty').waitFor();
    assert.deepEqual(await requestLog('/stats/content-window'), []);
    assert.match(await page.getByTestId('overview-errors').textContent(), /Agent stopped: <b>tool/);
    await keepScreenshots(page, 'reports', 'overview');
  });
});
