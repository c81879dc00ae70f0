import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// A project's thread page with its canvas, tried as a new user who signed in with "Sign in" and
// "Approve": the thread's roadmap run in the canvas, its controls and task order, the narrow
// layout, a new thread's first message, the run's decisions above the composer, and starting a run.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const user = 'user-demo';

let browser;
let page;
let token;

const shot = (name) => keepScreenshots(page, 'thread-canvas', name);
const canvas = () => page.getByRole('region', { name: 'Canvas' });
const canvasTab = (name) => canvas().getByRole('tablist', { name: 'Canvas views' }).getByRole('tab', { name, exact: true });
const tasks = () => page.getByTestId('thread-run-task');
const taskTitles = async () => (await tasks().allTextContents()).map((text) => text.trim());

async function seedThread(id, metadata = {}) {
  await service.fixture('seed', {
    threads: [{
      id, projectId: project, ownerId: user, title: `Thread ${id}`, metadata,
      messages: [{ id: `${id}-m1`, role: 'user', content: 'Ship the checkout.', timestamp: '2026-03-01T10:00:00.000Z' }],
    }],
  });
}

async function seedRoadmap(threadId, fields) {
  await service.fixture('runs', {
    roadmaps: [{
      id: `rm-${threadId}`, projectId: project, name: 'Ship the checkout', originSessionId: threadId, createdAt: '2026-03-01T10:00:01.000Z',
      taskCount: 3, currentPosition: 0, ...fields,
    }],
  });
}

const scope = (ids) => ids.map((id) => ({ taskId: id, title: `Task ${id}`, childRunId: null }));

async function post(path, body) {
  const answer = await fetch(`${service.endpoint}${path}`, {
    method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` }, body: JSON.stringify(body),
  });
  assert.equal(answer.status, 201);
  return answer.json();
}

async function openThread(id, viewport = { width: 1280, height: 800 }) {
  await page.setViewportSize(viewport);
  await page.goto(`${server.origin}/projects/${project}/threads/${id}`);
  await page.getByTestId('thread-page').getByTestId('research-dialog').waitFor({ timeout: 20_000 });
}

const roadmapRequests = async (threadId, suffix) => (await answeredRequests(service))
  .filter((request) => request.path.endsWith(`/roadmap-executions/rm-${threadId}${suffix}`))
  .map((request) => [request.method, request.body, request.status]);

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  await page.bringToFront();
  token = await storedToken(page, localProfileId);
  const answer = await fetch(`${service.endpoint}/config`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
  });
  assert.equal(answer.status, 200);
});

after(async () => {
  await browser?.close();
});

describe('the canvas of a thread with a roadmap run', () => {
  it('opens by itself on Run at 1280 px, and a task with a run shows its Steps, Checks, Changes and Timeline', async () => {
    await seedThread('thread-wide');
    await service.fixture('runs', {
      taskRuns: [{
        id: 'tr-wide', projectId: project, taskId: 'wa', sessionId: 'thread-wide', status: 'running', state: 'running', taskTitle: 'Task wa',
        validationReport: { verdict: 'failed', summary: 'One check failed.', checks: [{ id: 'c1', status: 'failed', summary: 'The card form submits' }] },
      }],
    });
    await seedRoadmap('thread-wide', {
      status: 'running', state: 'running', currentTaskTitle: 'Task wa',
      taskScope: [{ taskId: 'wa', title: 'Task wa', childRunId: 'tr-wide' }, ...scope(['wb', 'wc'])],
    });
    await openThread('thread-wide');
    await canvas().waitFor({ timeout: 20_000 });
    assert.equal(await canvasTab('Run').getAttribute('aria-selected'), 'true');
    assert.equal(await page.getByTestId('thread-run-heading').textContent(), 'Tasks · 0 of 3 done');
    // The thread's tab is named by its title.
    await page.getByTestId('open-tab').filter({ hasText: 'Thread thread-wide' }).waitFor();
    assert.equal(await page.getByTestId('research-dialog').getByText('Working on task 1 of 3: Task wa').count() > 0, true);
    const width = await canvas().evaluate((element) => element.getBoundingClientRect().width);
    assert.ok(width >= 360 && width <= 640, `the canvas is ${width} px wide`);
    await shot('run-tab');

    await canvas().getByRole('button', { name: 'Open the run of Task wa' }).click();
    const runView = page.getByTestId('thread-task-run-view');
    const runTabs = runView.getByRole('tablist', { name: 'Task run' });
    await runTabs.waitFor({ timeout: 10_000 });
    assert.deepEqual((await runTabs.getByRole('tab').allTextContents()).map((text) => text.trim()), ['Steps', 'Checks', 'Changes', 'Timeline']);
    await runView.getByRole('button', { name: 'Pause task run' }).click();
    await runView.getByRole('button', { name: 'Resume task run' }).waitFor({ timeout: 10_000 });
    await runView.getByRole('button', { name: 'Stop task run' }).click();
    await runView.getByRole('button', { name: 'Stop task run' }).waitFor({ state: 'detached', timeout: 10_000 });
    const taskControls = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path.endsWith('/tr-wide/control'));
    assert.deepEqual(taskControls.map((request) => [request.body, request.status]), [[{ action: 'pause' }, 200], [{ action: 'cancel' }, 200]]);
    await runTabs.getByRole('tab', { name: 'Checks' }).click();
    await runView.getByText('The card form submits').waitFor();
    await shot('task-run-checks');
    await runTabs.getByRole('tab', { name: 'Changes' }).click();
    await runView.getByTestId('run-changes').waitFor();
    await runTabs.getByRole('tab', { name: 'Timeline' }).click();
    await runView.getByTestId('run-timeline').waitFor();
    await runView.getByRole('button', { name: 'Tasks' }).click();
    await page.getByTestId('thread-run-heading').waitFor();

    // Plan and Doc read the project's plan; the choice of view is kept.
    await canvasTab('Plan').click();
    await canvas().getByText(/No specifications yet|Reading the plan/).first().waitFor();
    await canvasTab('Run').click();
    await page.getByTestId('thread-run-heading').waitFor();
  });

  it('resizes the canvas from its edge between 360 and 640 px, keeps the width, and hides it', async () => {
    await seedThread('thread-size');
    await seedRoadmap('thread-size', { status: 'paused', state: 'waiting', waitingReason: 'paused', taskScope: scope(['sa']), taskCount: 1 });
    await openThread('thread-size');
    await canvas().waitFor({ timeout: 20_000 });
    const width = () => canvas().evaluate((element) => Math.round(element.getBoundingClientRect().width));
    const edge = page.getByRole('separator', { name: 'Resize Canvas' });
    for (let press = 0; press < 12; press += 1) await edge.press('Shift+ArrowRight');
    assert.equal(await width(), 360);
    await edge.press('Shift+ArrowLeft');
    assert.equal(await width(), 400);
    for (let press = 0; press < 12; press += 1) await edge.press('Shift+ArrowLeft');
    assert.equal(await width(), 640);
    await edge.press('Shift+ArrowRight');
    assert.equal(await width(), 600);

    await openThread('thread-size');
    await canvas().waitFor({ timeout: 20_000 });
    assert.equal(await width(), 600);
    await canvas().getByRole('button', { name: 'Hide Canvas' }).click();
    await canvas().waitFor({ state: 'detached' });
    // Hidden by the user, it does not come back by itself while the thread has its run.
    await page.waitForTimeout(500);
    assert.equal(await canvas().count(), 0);
  });

  it('pauses, resumes, and ends the roadmap only once the ending is confirmed', async () => {
    await seedThread('thread-controls');
    await seedRoadmap('thread-controls', { status: 'running', state: 'running', taskScope: scope(['ca', 'cb', 'cc']) });
    await openThread('thread-controls');
    await canvas().waitFor({ timeout: 20_000 });

    await canvas().getByRole('button', { name: 'Pause', exact: true }).click();
    await canvas().getByRole('button', { name: 'Resume', exact: true }).click();
    await canvas().getByRole('button', { name: 'Pause', exact: true }).waitFor();

    await canvas().getByRole('button', { name: 'End', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'End this roadmap?' });
    await dialog.getByText('The current task run stops; its work and report are kept. Add tasks later to go on.').waitFor();
    await shot('end-confirmation');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await canvas().getByRole('button', { name: 'End', exact: true }).click();
    await page.getByRole('dialog', { name: 'End this roadmap?' }).getByRole('button', { name: 'End roadmap' }).click();
    await page.waitForFunction(() => ![...document.querySelectorAll('[data-testid="thread-run-panel"] button')].some((button) => button.textContent.trim() === 'End'));

    assert.deepEqual(await roadmapRequests('thread-controls', '/control'), [
      ['POST', { action: 'pause' }, 200],
      ['POST', { action: 'resume' }, 200],
      ['POST', { action: 'stop' }, 200],
    ]);
  });

  it('moves a task down with Alt+↓ and another by dragging, each by a reorder edit, and removes one', async () => {
    await seedThread('thread-order');
    await seedRoadmap('thread-order', { status: 'queued', state: 'queued', taskScope: scope(['oa', 'ob', 'oc']) });
    await openThread('thread-order');
    await canvas().waitFor({ timeout: 20_000 });
    await tasks().first().waitFor();
    assert.deepEqual(await taskTitles(), ['Task oa', 'Task ob', 'Task oc']);
    assert.equal(await tasks().first().getAttribute('title'), 'Drag, or Alt+↑ and Alt+↓, to reorder');

    await tasks().first().focus();
    await page.keyboard.press('Alt+ArrowDown');
    await page.waitForFunction(() => document.querySelector('[data-testid="thread-run-task"]')?.textContent.trim() === 'Task ob');
    assert.deepEqual(await taskTitles(), ['Task ob', 'Task oa', 'Task oc']);

    // Dragged by its handle onto the first row, the last task goes before it.
    const grip = tasks().nth(2).locator('.cursor-grab');
    const from = await grip.boundingBox();
    const onto = await tasks().first().boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(onto.x + onto.width / 2, onto.y + onto.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('[data-testid="thread-run-task"]')?.textContent.trim() === 'Task oc');
    assert.deepEqual(await taskTitles(), ['Task oc', 'Task ob', 'Task oa']);

    await canvas().getByRole('button', { name: 'Remove Task oc' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="thread-run-task"]').length === 2);
    assert.deepEqual(await roadmapRequests('thread-order', '/items'), [
      ['PATCH', { action: 'reorder', taskIds: ['ob', 'oa', 'oc'] }, 200],
      ['PATCH', { action: 'reorder', taskIds: ['oc', 'ob', 'oa'] }, 200],
      ['PATCH', { action: 'remove', taskId: 'oc' }, 200],
    ]);
  });

  it('adds tasks still in Todo that the roadmap does not hold yet', async () => {
    const { task: refund } = await service.fixture('task', { projectId: project, title: 'Refund an order', status: 'todo' });
    const { task: held } = await service.fixture('task', { projectId: project, title: 'Already planned', status: 'todo' });
    await seedThread('thread-add');
    await seedRoadmap('thread-add', { status: 'queued', state: 'queued', taskScope: [{ taskId: held.id, title: held.title, childRunId: null }], taskCount: 1 });
    await openThread('thread-add');
    await canvas().waitFor({ timeout: 20_000 });
    await canvas().getByRole('button', { name: 'Add tasks' }).click();
    const chooser = page.getByTestId('thread-add-tasks');
    await chooser.getByRole('button', { name: 'Tasks in Todo…' }).click();
    await page.getByRole('option', { name: 'Refund an order' }).waitFor();
    assert.equal(await page.getByRole('option', { name: 'Already planned' }).count(), 0);
    await page.getByPlaceholder('Filter…').fill('refund');
    await page.getByRole('option', { name: 'Refund an order' }).click();
    await page.keyboard.press('Escape');
    await shot('add-tasks');
    await chooser.getByRole('button', { name: 'Add', exact: true }).click();
    await chooser.waitFor({ state: 'detached', timeout: 10_000 });
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="thread-run-task"]').length === 2);
    assert.deepEqual(await taskTitles(), ['Already planned', 'Refund an order']);
    assert.deepEqual(await roadmapRequests('thread-add', '/items'), [['PATCH', { action: 'add', taskIds: [refund.id] }, 200]]);
  });

  it('at 1000 px offers Conversation and Run tabs, the dot saying decisions wait while the run is shown', async () => {
    await seedThread('thread-narrow');
    await seedRoadmap('thread-narrow', { status: 'running', state: 'waiting', waitingReason: 'shell_approval', taskScope: scope(['na', 'nb']) });
    await openThread('thread-narrow', { width: 1000, height: 800 });
    const views = page.getByRole('tablist', { name: 'Thread view' });
    await views.waitFor({ timeout: 20_000 });
    assert.equal(await canvas().count(), 0);
    assert.equal(await page.getByTestId('decisions-waiting-dot').count(), 0);

    await views.getByRole('tab', { name: 'Run' }).click();
    await page.getByTestId('thread-run-view').getByTestId('thread-run-heading').waitFor();
    await page.getByRole('img', { name: 'Decisions waiting' }).waitFor();
    // The conversation stays mounted while the run view is shown.
    assert.equal(await page.getByTestId('research-dialog').count(), 1);
    assert.equal(await page.getByTestId('research-dialog').isVisible(), false);
    await shot('narrow-run-view');

    await views.getByRole('tab', { name: /Conversation/ }).click();
    await page.getByTestId('research-dialog').waitFor({ state: 'visible' });
    assert.equal(await page.getByTestId('decisions-waiting-dot').count(), 0);
  });

  it('answers the clarification of the roadmap\'s task run above the composer, and the question goes', async () => {
    await seedThread('thread-decide');
    await service.fixture('runs', {
      taskRuns: [{
        id: 'tr-decide', projectId: project, taskId: 'da', sessionId: 'thread-decide', status: 'paused', state: 'waiting',
        pendingEscalation: { kind: 'planner_clarification', clarificationId: 'c1', todoId: 't1', message: 'Which card provider?', choices: ['Stripe', 'Adyen'] },
      }],
    });
    await seedRoadmap('thread-decide', {
      status: 'running', state: 'waiting', waitingReason: 'clarification',
      taskScope: [{ taskId: 'da', title: 'Task da', childRunId: 'tr-decide' }, ...scope(['db'])], taskCount: 2,
    });
    await openThread('thread-decide');
    const decisions = page.getByTestId('thread-run-decisions');
    await decisions.getByText('Which card provider?').waitFor({ timeout: 20_000 });
    await shot('run-decisions');
    await decisions.getByRole('radio', { name: 'Adyen' }).click();
    await decisions.getByRole('button', { name: 'Submit answer and continue' }).click();
    await decisions.getByText('Which card provider?').waitFor({ state: 'detached', timeout: 10_000 });
    const answers = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path.endsWith('/tr-decide/control'));
    assert.deepEqual(answers.map((request) => request.body), [{ action: 'answer_clarification', resolution: 'Adyen', clarificationId: 'c1' }]);
  });
});

describe('the plan beside a thread', () => {
  it('lists each specification with its milestones, rings the subject, and reads a specification as a document', async () => {
    const checkout = await post(`/projects/${project}/specifications`, {
      title: 'Checkout', description: 'Paying in one step.', status: 'accepted',
      content: { overview: 'One page from cart to receipt.', objectives: ['Pay with a card'], scope: { included: ['Cards'], excluded: ['Invoices'] }, risks: ['<b>Fraud</b>'] },
    });
    await post(`/projects/${project}/specifications`, { title: 'Refunds' });
    const cards = await post(`/projects/${project}/milestones`, { title: 'Card payments', specificationId: checkout.id });
    await seedThread('thread-plan', { researchTarget: { kind: 'milestone', id: cards.id } });
    await openThread('thread-plan');
    if (await canvas().count() === 0) await page.getByRole('button', { name: 'Canvas: plan, run, diff, doc' }).click();
    await canvasTab('Plan').click();
    const plan = canvas().getByTestId('thread-plan');
    await plan.getByRole('link', { name: 'Checkout' }).waitFor({ timeout: 20_000 });
    assert.equal(await plan.getByRole('link', { name: 'Checkout' }).getAttribute('href'), `/projects/${project}/specifications/${checkout.id}`);
    assert.equal(await plan.locator('[data-focused]').count(), 1);
    assert.equal(await plan.locator('[data-focused]').getByRole('link').textContent(), 'Checkout');
    await plan.locator('[aria-current="true"]').getByText('Card payments').waitFor();
    await plan.getByText('No milestones yet.').waitFor();
    await shot('plan');

    await canvasTab('Doc').click();
    const doc = canvas().getByTestId('thread-doc');
    await doc.getByRole('heading', { name: 'Checkout' }).waitFor();
    assert.deepEqual(await doc.getByRole('heading', { level: 4 }).allTextContents(), ['Overview', 'Objectives', 'In scope', 'Out of scope', 'Risks']);
    await doc.getByText('<b>Fraud</b>').waitFor();
    assert.equal(await doc.locator('b').count(), 0);
    await shot('doc');
    await canvasTab('Run').click();
  });
});

describe('a thread without a run', () => {
  it('starts "Run this step" with the thread as origin and the budget of each task run, then shows the run', async () => {
    const { task } = await service.fixture('task', { projectId: project, title: 'Show the card form', status: 'todo' });
    await seedThread('thread-step', { researchTarget: { kind: 'task', id: task.id } });
    await openThread('thread-step');
    if (await canvas().count() === 0) await page.getByRole('button', { name: 'Canvas: plan, run, diff, doc' }).click();
    await canvasTab('Run').click();
    const notRun = canvas().getByTestId('thread-task-not-run');
    await notRun.getByText('This task has not run yet.').waitFor({ timeout: 20_000 });
    await shot('task-not-run');
    await notRun.getByRole('button', { name: 'Run this step' }).click();

    const dialog = page.getByRole('dialog', { name: 'Run this step' });
    await dialog.getByRole('button', { name: 'Budget for this run' }).click();
    await dialog.locator('#task-run-budget-costUsd').fill('2');
    await dialog.getByRole('button', { name: 'Start' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 10_000 });
    await page.getByTestId('thread-run-heading').waitFor({ timeout: 10_000 });
    assert.equal(await canvasTab('Run').getAttribute('aria-selected'), 'true');

    const starts = (await answeredRequests(service))
      .filter((request) => request.method === 'POST' && request.path === `/api/v1/projects/${project}/roadmap-executions`);
    assert.equal(starts.length, 1);
    assert.equal(starts[0].status, 201);
    assert.deepEqual(starts[0].body, { targetType: 'task', targetId: task.id, runBudget: { costUsd: 2 }, originSessionId: 'thread-step' });
  });

  it('says there is nothing to run yet when asked to run a thread about the whole project', async () => {
    await seedThread('thread-nothing');
    await openThread('thread-nothing');
    if (await canvas().count() === 0) await page.getByRole('button', { name: 'Canvas: plan, run, diff, doc' }).click();
    await canvasTab('Run').click();
    await canvas().getByText('No run yet. Set the thread\'s subject to a specification, milestone or task to run it, or switch to Act to let the assistant make a change.').waitFor({ timeout: 20_000 });
    assert.equal(await canvas().getByRole('button', { name: /^Run this/ }).count(), 0);

    const box = page.locator('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]').first();
    await box.fill('/run');
    await page.getByRole('option', { name: /\/run/ }).waitFor();
    await box.press('Enter');
    await page.getByText('Nothing to run yet', { exact: true }).waitFor({ timeout: 10_000 });
    await page.getByText('Set the thread\'s subject to a specification, milestone or task first.', { exact: true }).waitFor();
    assert.equal(await page.getByRole('dialog', { name: /^Run this/ }).count(), 0);
    await shot('nothing-to-run');
  });

  it('closes the project\'s conversation drawer when it shows the thread of the page, and leaves it open on another thread', async () => {
    await seedThread('thread-drawn');
    await seedThread('thread-other');
    const keepDrawerOn = (sessionId) => page.evaluate(([key, id]) => {
      localStorage.setItem(key, JSON.stringify({ open: true, sessionId: id }));
    }, [`quorbital:research-dialog:${project}`, sessionId]);

    await keepDrawerOn('thread-drawn');
    await openThread('thread-other');
    await page.getByTestId('conversation-drawer').waitFor({ timeout: 20_000 });

    await keepDrawerOn('thread-drawn');
    await openThread('thread-drawn');
    await page.waitForFunction(() => !document.querySelector('[data-testid="conversation-drawer"]'), null, { timeout: 10_000 });
    assert.equal(await page.getByTestId('research-dialog').count(), 1);
  });

  it('keeps a thread\'s page, with what was typed, while another thread is visited', async () => {
    await seedThread('thread-kept-a');
    await seedThread('thread-kept-b');
    await openThread('thread-kept-b');
    await page.getByTestId('open-tab').filter({ hasText: 'Thread thread-kept-b' }).waitFor();
    await openThread('thread-kept-a');
    const box = () => page.getByTestId('thread-page').locator('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]').first();
    await box().waitFor({ timeout: 20_000 });
    await box().fill('A draft that stays');
    await page.getByTestId('thread-page').evaluate((element) => { element.dataset.keptPage = 'a'; });
    await page.getByTestId('open-tab').filter({ hasText: 'Thread thread-kept-b' }).getByRole('link').click();
    await page.waitForURL(/\/threads\/thread-kept-b$/);
    await page.getByText('Thread thread-kept-b').first().waitFor();
    await page.getByTestId('open-tab').filter({ hasText: 'Thread thread-kept-a' }).getByRole('link').click();
    await page.waitForURL(/\/threads\/thread-kept-a$/);
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="thread-page"] textarea')].some((box) => box.value === 'A draft that stays'), null, { timeout: 10_000 });
    assert.equal(await page.locator('[data-testid="thread-page"][data-kept-page="a"]').count(), 1);
  });

  it('keeps the conversation and its text while the first message on "new" gives the address and the tab the thread\'s id', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${server.origin}/projects/${project}/threads/new`);
    const box = page.locator('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]').first();
    await box.waitFor({ timeout: 20_000 });
    await page.getByTestId('thread-page').evaluate((element) => { element.dataset.sameInstance = 'yes'; });
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="open-tab"] a')].some((link) => link.getAttribute('href')?.endsWith('/threads/new')));

    await box.fill('Plan the refunds.');
    await box.press('Control+Enter');
    await page.waitForURL(/\/threads\/(?!new)[^/]+$/, { timeout: 20_000 });
    const threadId = decodeURIComponent(new URL(page.url()).pathname.split('/').at(-1));
    assert.equal(await page.getByTestId('thread-page').getAttribute('data-same-instance'), 'yes');
    await page.getByTestId('thread-messages').getByText('Plan the refunds.').first().waitFor();
    await page.waitForFunction((id) => {
      const links = [...document.querySelectorAll('[data-testid="open-tab"] a')].map((link) => link.getAttribute('href') ?? '');
      return links.some((href) => href.endsWith(`/threads/${id}`)) && !links.some((href) => href.endsWith('/threads/new'));
    }, threadId, { timeout: 10_000 });
    await shot('new-thread-kept');
  });
});
