import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The Plan place, a step's page and the Progress place in Chromium, tried the way a new user
// would: adding a target, a phase and steps, marking and moving steps, reading a step's tries,
// and answering and archiving runs.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const planPath = `/v2/projects/${project}/plan`;

let browser;
let page;

const clearRequests = () => fetch(`${service.origin}/__fixture/requests`, { method: 'DELETE' });
const requestLog = async (method, part) => {
  const answer = await fetch(`${service.origin}/__fixture/requests`).then((response) => response.json());
  return answer.requests.filter((request) => request.method === method && request.path.includes(part));
};

async function seedPlan() {
  await service.fixture('plan', {
    projectId: project,
    specifications: [
      { id: 'spec-a', title: 'Quick search', objectives: ['A word finds its note'], phases: [
        { id: 'ms-index', title: 'Index', steps: [{ id: 'step-done', title: 'Choose the format', status: 'done' }, { id: 'step-todo', title: 'Index titles', status: 'todo' }] },
        { id: 'ms-query', title: 'Query', steps: [{ id: 'step-query', title: 'Split the query', status: 'todo' }] },
      ] },
      { id: 'spec-b', title: 'Export', phases: [{ id: 'ms-csv', title: 'CSV', steps: [{ id: 'step-csv', title: 'Write rows', status: 'in_progress' }] }] },
      { id: 'spec-old', title: 'Old import', status: 'archived' },
    ],
  });
}

before(async () => {
  await new Promise((resolve) => { const wait = () => (service.endpoint ? resolve() : setTimeout(wait, 50)); wait(); });
  await seedPlan();
  ({ browser, page } = await signInAsNewUser(server, service, { path: planPath }));
});

after(async () => {
  await browser?.close();
});

const detail = () => page.getByTestId('plan-target-detail');
const stepRow = (title) => page.getByTestId('plan-step').filter({ hasText: title });

describe('the Plan place', () => {
  it('adds a target, a phase and a step, and marks a step done with two status changes', async () => {
    await page.goto(`${server.origin}${planPath}`);
    await page.getByTestId('plan-target').filter({ hasText: 'Quick search' }).waitFor();
    await keepScreenshots(page, 'plan', 'targets');
    await page.getByRole('button', { name: 'New target' }).first().click();
    await page.getByPlaceholder('What should be reached?').fill('Faster start');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await detail().getByRole('heading', { name: 'Faster start' }).waitFor();
    assert.match(page.url(), /target=spec_|target=spec-/);
    await page.getByRole('button', { name: 'Add phase' }).click();
    await page.getByPlaceholder('Name of the phase').fill('Measure');
    await page.getByPlaceholder('Name of the phase').press('Enter');
    await detail().getByTestId('plan-phase').filter({ hasText: 'Measure' }).waitFor();
    await page.getByRole('button', { name: 'Add a step to Measure' }).click();
    await page.getByPlaceholder('What is the step?').fill('Time the first paint');
    await page.getByPlaceholder('What is the step?').press('Enter');
    await stepRow('Time the first paint').waitFor();

    await clearRequests();
    await stepRow('Time the first paint').getByRole('button', { name: 'More for Time the first paint' }).click();
    await page.getByRole('menuitem', { name: 'Mark done' }).click();
    await stepRow('Time the first paint').locator('[data-state=done]').waitFor();
    const patches = await requestLog('PATCH', '/status');
    assert.deepEqual(patches.map((request) => request.body.status), ['in_progress', 'done']);
    await detail().getByText('done', { exact: true }).first().waitFor();
  });

  it('moves a step to another phase and keeps a failed rename open with its error', async () => {
    await page.goto(`${server.origin}${planPath}?target=spec-a`);
    await stepRow('Index titles').getByRole('button', { name: 'More for Index titles' }).click();
    await page.getByRole('menuitem', { name: 'Move to' }).hover();
    await page.getByRole('menuitem', { name: 'Query' }).click();
    await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll('[data-testid=plan-phase], [data-testid=plan-step]')].map((row) => row.textContent);
      const query = rows.findIndex((text) => text.includes('Query'));
      return query >= 0 && rows.slice(query).some((text) => text.includes('Index titles'));
    });

    await service.fixture('fail', { method: 'PATCH', path: '/api/v1/projects/project-demo-personal/specifications/spec-a/milestones/ms-index', status: 400, body: { error: 'Invalid request', details: 'The phase name is taken' } });
    await page.getByRole('button', { name: 'Edit the phase name' }).first().click();
    const field = page.getByRole('textbox', { name: 'Phase name' });
    await field.fill('Indexing');
    await field.press('Enter');
    await page.getByTestId('plan-inline-error').filter({ hasText: 'The phase name is taken' }).waitFor();
    assert.equal(await field.inputValue(), 'Indexing');
    await keepScreenshots(page, 'plan', 'rename-failed');
    await field.press('Escape');
  });

  it('opens the target of a step named in the address, and an archived target while archived ones are hidden', async () => {
    await page.goto(`${server.origin}${planPath}?item=task:step-csv`);
    await detail().getByRole('heading', { name: 'Export' }).waitFor();
    await stepRow('Write rows').waitFor();
    await page.goto(`${server.origin}${planPath}?target=spec-old`);
    await detail().getByRole('heading', { name: 'Old import' }).waitFor();
    await detail().getByText('No steps yet · archived').waitFor();
  });

  it('sends nothing for an address whose ids do not decode', async () => {
    // The test server answers such paths with 404, so the router is asked directly.
    const routeTo = (path) => page.evaluate((target) => document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push(target), path);
    await page.goto(`${server.origin}${planPath}`);
    await detail().waitFor();
    await clearRequests();
    await routeTo('/v2/projects/%E0%A4%A/plan');
    await page.getByText('The plan could not be read').waitFor();
    await routeTo(`/v2/projects/${project}/steps/%E0%A4%A`);
    await page.getByText('This step is not in the plan any more.').waitFor();
    const sent = (await requestLog('GET', '/')).filter((request) => request.path.includes('%E0%A4%A') || request.path.includes('\uFFFD'));
    assert.deepEqual(sent, []);
  });

  it('moves the selection with the arrow keys and stops at the first target', async () => {
    await page.goto(`${server.origin}${planPath}?target=spec-a`);
    const list = page.getByRole('listbox', { name: 'Targets' });
    await list.focus();
    await list.press('ArrowUp');
    await page.waitForTimeout(300);
    assert.match(page.url(), /target=spec-a/);
    await list.press('ArrowDown');
    await page.waitForURL(/target=spec-b/);
    await detail().getByRole('heading', { name: 'Export' }).waitFor();
  });

  it('runs a step through the launch dialog', async () => {
    await page.goto(`${server.origin}${planPath}?target=spec-a`);
    await clearRequests();
    await stepRow('Split the query').getByRole('button', { name: 'Run' }).click();
    const dialog = page.getByRole('dialog', { name: 'Run Split the query' });
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Query first');
    await dialog.getByRole('button', { name: 'Start' }).click();
    await dialog.waitFor({ state: 'hidden' });
    const [launch] = await requestLog('POST', '/roadmap-executions');
    assert.deepEqual([launch.body.targetType, launch.body.targetId, launch.body.name], ['task', 'step-query', 'Query first']);
  });
});

describe('a step and its tries', () => {
  before(async () => {
    await service.fixture('demo-plan', { projectId: project });
  });

  it('shows the newest try with its controls, and an older try with its failed checks open and no controls', async () => {
    await page.goto(`${server.origin}${planPath}`);
    await page.getByTestId('plan-target').filter({ hasText: 'Search that finds' }).click();
    await page.getByTestId('plan-phases').getByRole('link', { name: 'Rank by title first' }).click();
    await page.getByTestId('step-page').getByRole('heading', { name: 'Rank by title first' }).waitFor();
    await page.getByRole('button', { name: 'Pause' }).waitFor();
    await page.getByTestId('step-title-line').filter({ hasText: 'try 2' }).waitFor();
    await page.getByTestId('step-skills').filter({ hasText: 'Code review (v2)' }).waitFor();
    await keepScreenshots(page, 'step', 'newest');
    await page.getByRole('tab', { name: 'What it did' }).click();
    await page.getByText('Ranking titles before bodies in the search index.').waitFor();
    await keepScreenshots(page, 'step', 'work-log');
    await page.getByRole('tab', { name: /Tries/ }).click();
    await page.getByTestId('step-try').filter({ hasText: 'Try 1' }).click();
    await page.waitForURL(/run=taskrun-demo-1/);
    await page.getByTestId('step-check-explanation').filter({ hasText: 'accented titles' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Pause' }).count(), 0);
    await keepScreenshots(page, 'step', 'older-try');
  });

  it('pauses the newest try', async () => {
    await page.getByRole('tab', { name: /Tries/ }).click();
    await page.getByTestId('step-try').filter({ hasText: 'Try 2' }).click();
    await clearRequests();
    await page.getByRole('button', { name: 'Pause' }).click();
    for (let waited = 0; waited < 10_000; waited += 200) {
      if ((await requestLog('POST', '/control')).length > 0) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const [control] = await requestLog('POST', '/control');
    assert.equal(control.body.action, 'pause');
  });

  it('numbers tries only once every try is loaded', async () => {
    await service.fixture('plan', { projectId: project, specifications: [{ id: 'spec-many', title: 'Many tries', phases: [{ title: 'Only', steps: [{ id: 'step-many', title: 'Tried often' }] }] }] });
    await service.fixture('task-tries', { projectId: project, taskId: 'step-many', count: 53 });
    await page.goto(`${server.origin}/v2/projects/${project}/steps/step-many`);
    await page.getByRole('tab', { name: 'Tries · 50+' }).click();
    await page.getByTestId('step-try').nth(49).waitFor();
    assert.equal(await page.getByTestId('step-try').filter({ hasText: /Try \d/ }).count(), 0);
    await page.getByRole('button', { name: 'Show older tries' }).click();
    await page.getByTestId('step-try').getByText('Try 1', { exact: true }).waitFor();
    assert.equal(await page.getByTestId('step-try').count(), 53);
  });

  it('shows a decision that waits on the step', async () => {
    await service.fixture('decisions', { decisions: [{ id: 'd-step', projectId: project, taskId: 'step-many', question: 'Try a smaller index?', options: [{ id: 'yes', label: 'Yes' }] }] });
    await page.goto(`${server.origin}/v2/projects/${project}/steps/step-many`);
    await page.getByText('Try a smaller index?').waitFor({ timeout: 15_000 });
  });

  it('says when a step is not in the plan any more', async () => {
    await page.goto(`${server.origin}/v2/projects/${project}/steps/gone-step`);
    await page.getByText('This step is not in the plan any more.').waitFor();
    await page.getByRole('link', { name: 'Open Plan' }).waitFor();
  });
});

describe('the Progress place', () => {
  const progressPath = `/v2/projects/${project}/progress`;
  before(async () => {
    const answer = { path: '/decisions/d-run/answer', method: 'POST', body: { optionId: 'go' } };
    await service.fixture('runs', {
      roadmaps: [
        { id: 'rm-wait', projectId: project, name: 'Importer', status: 'blocked', state: 'waiting', waitingReason: 'decision', taskCount: 3, currentPosition: 1, currentTaskTitle: 'Map fields' },
        { id: 'rm-old', projectId: project, name: 'Old importer', status: 'completed', state: 'done', taskCount: 2, completedAt: '2026-01-02T10:00:00.000Z' },
      ],
    });
    await service.fixture('decisions', { decisions: [{ id: 'd-run', projectId: project, roadmapId: 'rm-wait', question: 'Keep the old field names?', options: [{ id: 'go', label: 'Keep them', answer }] }] });
  });

  it('answers a waiting run with its first option', async () => {
    await page.goto(`${server.origin}${progressPath}`);
    const needsYou = page.getByTestId('progress-needs-you');
    await needsYou.getByText('Waiting for your decision at step 2 of 3: Map fields').waitFor();
    await keepScreenshots(page, 'progress', 'runs');
    await clearRequests();
    await needsYou.getByRole('button', { name: 'Keep them' }).click();
    for (let waited = 0; waited < 10_000 && (await requestLog('POST', '/decisions/d-run/answer')).length === 0; waited += 200) await new Promise((resolve) => setTimeout(resolve, 200));
    assert.deepEqual((await requestLog('POST', '/decisions/d-run/answer')).map((request) => request.body), [{ optionId: 'go' }]);
  });

  it('archives the ended runs and restores them', async () => {
    await page.goto(`${server.origin}${progressPath}`);
    await page.getByRole('button', { name: 'Archive ended' }).click();
    await page.getByTestId('archive-message').filter({ hasText: /^Archived \d+ roadmaps? and \d+ task runs?\.$/ }).waitFor();
    await page.getByRole('button', { name: /^Archived · \d+$/ }).click();
    const list = page.getByTestId('archive-list');
    await list.getByRole('button', { name: 'Restore' }).last().click();
    await page.getByTestId('archive-message').filter({ hasText: /^Restored \d+ roadmaps? and \d+ task runs?\.$/ }).waitFor();
    await page.getByTestId('progress-ended').getByText('Old importer').waitFor();
  });

  it('reads the agent\'s activity again after a new suggestion', async () => {
    await page.goto(`${server.origin}${progressPath}`);
    await page.getByTestId('agent-activity').waitFor();
    await page.waitForTimeout(1500);
    await service.fixture('insights', { projectId: project, live: true, insights: [{ title: 'Cache the parsed files' }] });
    await page.getByTestId('agent-activity-item').filter({ hasText: 'Cache the parsed files' }).waitFor({ timeout: 10_000 });
  });

  it('shows what changed since the last visit on the next one', async () => {
    await page.goto(`${server.origin}${progressPath}`);
    await page.getByTestId('progress-place').waitFor();
    await page.waitForTimeout(1000);
    await service.fixture('notes-bulk', { projectId: project, count: 4 });
    await page.goto(`${server.origin}/v2/projects/${project}/kinds`);
    await page.waitForTimeout(500);
    await page.goto(`${server.origin}${progressPath}`);
    const panel = page.getByTestId('since-last-visit');
    await panel.getByRole('link', { name: '4 new notes' }).waitFor();
    await keepScreenshots(page, 'progress', 'since-last-visit');
  });
});
