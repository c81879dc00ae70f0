import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { keepScreenshots as keepScreenshotsOf } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// A project's settings as its owner edits them: what agents may do, the insight schedule with a
// refused interval, budgets, raw keys with the remembered commands, and deleting a project.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const keepScreenshots = (page, name) => keepScreenshotsOf(page, 'project-settings', name);

let browser;
let page;
let token;

async function call(method, path, body) {
  const answer = await fetch(`${service.endpoint}${path}`, {
    method,
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return answer.status === 204 ? null : answer.json();
}

const storedKeys = async (id = project) => Object.fromEntries((await call('GET', `/projects/${id}/config`)).map((entry) => [entry.key, entry.value]));
const configWrites = async (id = project) => (await answeredRequests(service))
  .filter((request) => request.method !== 'GET' && request.path.startsWith(`/api/v1/projects/${id}/config`));

async function open(section, id = project) {
  await page.goto(`${server.origin}/projects/${id}/config/${section}`);
}

// Waits up to about 30 s: a loaded machine draws and saves slowly.
async function until(read, done, what) {
  for (let attempt = 0; attempt < 300; attempt += 1) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`never: ${what} (last: ${JSON.stringify(await read())})`);
}

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  token = await storedToken(page, localProfileId);
});

after(async () => {
  await browser?.close();
});

describe('the project settings', () => {
  it('saves what agents may do, and refuses an insight interval of 1.5 minutes while other settings still save', async () => {
    await open('safety');
    await page.getByTestId('project-safety').waitFor();
    await page.getByTestId('shell-approval-policy').click();
    await page.getByRole('option', { name: 'Never ask' }).click();
    await page.getByText('For trusted projects: commands run with the access the service has on this computer.').waitFor();
    await page.getByRole('switch', { name: 'Review each finished task' }).click();
    await until(storedKeys, (keys) => keys.shell_approval_policy === 'never_ask' && keys.auto_review_tasks === false, 'the policy and review saved');
    await keepScreenshots(page, 'safety');

    await page.getByRole('link', { name: 'Knowledge and insights' }).first().click();
    const interval = page.getByTestId('insight-interval');
    await interval.fill('1.5');
    await page.getByText('The interval must be a whole number of minutes, at least 1.').first().waitFor();
    await keepScreenshots(page, 'knowledge-refused');
    await page.getByRole('link', { name: 'Agents and safety' }).first().click();
    await page.getByTestId('shell-approval-policy').click();
    await page.getByRole('option', { name: 'Ask only about destructive commands' }).click();
    await until(storedKeys, (keys) => keys.shell_approval_policy === 'ask_destructive', 'another setting saved meanwhile');
    assert.equal((await storedKeys()).insight_interval_minutes, undefined, 'a refused interval is never sent');

    await page.getByRole('link', { name: 'Knowledge and insights' }).first().click();
    await page.getByRole('switch', { name: 'Scheduled insights' }).waitFor();
    await interval.fill('45');
    await until(storedKeys, (keys) => keys.insight_interval_minutes === 45, 'the interval saved');
    await page.getByRole('switch', { name: 'Scheduled insights' }).click();
    await until(storedKeys, (keys) => keys.insights_enabled === false, 'the schedule switched off');
    assert.ok((await configWrites()).every((request) => JSON.stringify(request.body).includes('1.5') === false));
  });

  it('writes a budget limit, and deletes only a cleared key the project has', async () => {
    await call('POST', `/projects/${project}/config`, [{ key: 'budget_run_cost_usd', value: 3 }]);
    await open('budgets');
    const runCost = page.locator('#project-budget-run-costUsd');
    await page.waitForFunction(() => document.querySelector('#project-budget-run-costUsd')?.value === '3');
    const before = (await configWrites()).length;
    await runCost.fill('');
    await until(storedKeys, (keys) => !('budget_run_cost_usd' in keys), 'the cleared cost deleted');
    const writes = (await configWrites()).slice(before);
    assert.deepEqual(writes.map((request) => [request.method, request.path]), [['DELETE', `/api/v1/projects/${project}/config/budget_run_cost_usd`]]);
    await page.locator('#project-budget-roadmap-costUsd').fill('12');
    await until(storedKeys, (keys) => keys.budget_roadmap_cost_usd === 12, 'the roadmap cost saved');
    await keepScreenshots(page, 'budgets');
  });

  it('adds, edits and deletes a raw key, and edits the remembered commands in place', async () => {
    await call('POST', `/projects/${project}/config`, [{ key: 'shell_allowed_commands', value: ['make test'] }]);
    await open('keys');
    await page.getByTestId('config-list').waitFor();
    await page.getByRole('button', { name: 'Add setting' }).first().click();
    const dialog = page.getByTestId('raw-key-dialog');
    await dialog.getByPlaceholder('e.g. timeout_ms or feature_flag').fill('feature_flag');
    await dialog.getByPlaceholder('Enter a value or a JSON object…').fill('{"beta": true}');
    await page.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await until(storedKeys, (keys) => keys.feature_flag?.beta === true, 'the new key saved as JSON');

    const commands = page.getByTestId('shell-allowed-commands');
    await commands.getByPlaceholder('Add a command, e.g. npm* or npm run build').fill('npm*');
    await commands.getByPlaceholder('Add a command, e.g. npm* or npm run build').press('Enter');
    await until(storedKeys, (keys) => JSON.stringify(keys.shell_allowed_commands) === '["npm*","make test"]', 'the command added at the top');
    await commands.getByRole('button', { name: 'Remove make test' }).click();
    await until(storedKeys, (keys) => JSON.stringify(keys.shell_allowed_commands) === '["npm*"]', 'the command removed');
    await keepScreenshots(page, 'keys');

    await page.getByRole('button', { name: 'Delete feature_flag' }).click();
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    await until(storedKeys, (keys) => !('feature_flag' in keys), 'the key deleted');
  });

  it('edits what the project is, refusing a blank name, and adds tags by Enter, comma and leaving the field', async () => {
    await open('');
    const name = page.locator('#project-name');
    await page.waitForFunction(() => document.querySelector('#project-name')?.value !== '');
    const readProject = () => call('GET', `/projects/${project}`);
    await name.fill('');
    await page.getByText('Name is required.').first().waitFor();
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.notEqual((await readProject()).name, '', 'a blank name is never sent');
    await name.fill('Shop front');
    await page.locator('#project-purpose').fill('Sell things online.');
    await until(readProject, (record) => record.name === 'Shop front' && record.purpose === 'Sell things online.', 'the name and purpose saved');

    const domains = page.getByLabel('Add to Domains');
    await domains.fill('payments,');
    await domains.press(',');
    await domains.fill('Payments');
    await domains.press('Enter');
    await domains.fill('search');
    await page.locator('#project-description').click();
    await until(readProject, (record) => JSON.stringify(record.domains) === '["payments","search"]', 'the domains saved once each');
    await keepScreenshots(page, 'general');
    await domains.press('Backspace');
    await until(readProject, (record) => JSON.stringify(record.domains) === '["payments"]', 'the last domain removed');
  });

  it('opens a second project with its own values, and deletes a project after asking', async () => {
    await service.fixture('seed', { projects: [{ id: 'project-throwaway', name: 'Throwaway', ownerId: 'user-demo', teamId: null }] });
    await call('POST', '/projects/project-throwaway/config', [{ key: 'shell_approval_policy', value: 'ask_destructive' }]);
    await open('safety', 'project-throwaway');
    await page.getByText('Unknown commands run. Commands that delete, overwrite, publish or rewrite history still ask.').waitFor();

    await page.getByRole('link', { name: 'Archive or delete' }).first().click();
    await page.getByTestId('delete-project').click();
    await page.getByText('This removes “Throwaway”, its plan, threads and run history from the service. The folder on disk stays.').waitFor();
    await keepScreenshots(page, 'delete-confirm');
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.waitForURL(`${server.origin}/projects`);
    const deleted = (await answeredRequests(service)).filter((request) => request.method === 'DELETE' && request.path === '/api/v1/projects/project-throwaway');
    assert.equal(deleted.length, 1);
  });
});
