import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The task board in Chromium, tried the way a new user would: the four columns, dragging cards
// between them (a move the board refuses, one it makes, one the service refuses), creating a task
// from a column's "+" and deleting one after the confirmation.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const boardPath = `/projects/${project}/tasks/kanban`;

let browser;
let page;

const clearRequests = () => fetch(`${service.origin}/__fixture/requests`, { method: 'DELETE' });
const requestLog = async (method, part) => {
  const answer = await fetch(`${service.origin}/__fixture/requests`).then((response) => response.json());
  return answer.requests.filter((request) => request.method === method && request.path.includes(part));
};

const requestAnswered = async (method, part, test = () => true) => {
  for (;;) {
    const found = (await requestLog(method, part)).filter(test);
    if (found.length > 0) return found;
    await new Promise((resolve) => { setTimeout(resolve, 50); });
  }
};

before(async () => {
  await new Promise((resolve) => { const wait = () => (service.endpoint ? resolve() : setTimeout(wait, 50)); wait(); });
  await service.fixture('plan', {
    projectId: project,
    specifications: [{ id: 'spec-board', title: 'Board work', phases: [{ id: 'ms-board', title: 'First phase', steps: [
      { id: 'step-draft', title: 'Draft the outline', status: 'todo' },
      { id: 'step-refused', title: 'Ask for a review', status: 'todo' },
      { id: 'step-write', title: 'Write the chapter', status: 'in_progress' },
      { id: 'step-check', title: 'Check the figures', status: 'review' },
      { id: 'step-old', title: 'Old notes', status: 'done' },
    ] }] }],
  });
  await service.fixture('task-tries', { projectId: project, taskId: 'step-check', count: 2, state: 'done' });
  await service.fixture('usage', { runId: 'step-check-try-1', usage: { totalTokens: 1234567, costUsd: 0.25, costSource: 'provider' } });
  await service.fixture('seed', { threads: [{ id: 'thread-board-run', projectId: project, ownerId: 'user-demo', title: 'Review request talk', messages: [] }] });
  await service.fixture('runs', { taskRuns: [{ id: 'run-board-ask', projectId: project, taskId: 'step-refused', sessionId: 'thread-board-run', state: 'done', status: 'completed' }] });
  ({ browser, page } = await signInAsNewUser(server, service, { path: boardPath, viewport: { width: 1400, height: 900 } }));
});

after(async () => {
  await browser?.close();
});

const column = (status) => page.locator(`[data-testid=kanban-column][data-column=${status}]`);
const card = (title) => page.getByTestId('kanban-card').filter({ hasText: title });
const cardIn = (status, title) => column(status).getByTestId('kanban-card').filter({ hasText: title });

describe('the task board', () => {
  it('shows the four columns with their cards and counts', async () => {
    await page.goto(`${server.origin}${boardPath}`);
    await cardIn('todo', 'Draft the outline').waitFor();
    const headings = await page.getByTestId('kanban-column').locator('h2').allTextContents();
    assert.deepEqual(headings, ['To Do', 'In Progress', 'Needs your review', 'Done']);
    await cardIn('in_progress', 'Write the chapter').waitFor();
    await cardIn('review', 'Check the figures').waitFor();
    await cardIn('done', 'Old notes').waitFor();
    assert.equal((await column('review').getByTestId('kanban-column-count').textContent()).trim(), '1');
    assert.equal(await page.title(), 'Kanban - Quorbital');
    const measured = cardIn('review', 'Check the figures');
    await measured.getByTestId('task-progress').getByText('Completed · 2').waitFor();
    await measured.getByTestId('usage-summary').getByText('1.2M').waitFor();
    await measured.getByTestId('usage-summary').getByText('$0.25').waitFor();
    await keepScreenshots(page, 'board', 'columns');
  });

  it('sends nothing for a todo card dropped on Done and moves one dropped on In Progress', async () => {
    await clearRequests();
    await card('Draft the outline').dragTo(column('done'));
    await page.waitForTimeout(300);
    await cardIn('todo', 'Draft the outline').waitFor();
    assert.deepEqual(await requestLog('PATCH', '/status'), []);

    await card('Draft the outline').dragTo(column('in_progress'));
    await cardIn('in_progress', 'Draft the outline').waitFor();
    const moves = await requestLog('PATCH', '/tasks/step-draft/status');
    assert.deepEqual(moves.map((request) => request.body.status), ['in_progress']);
  });

  it('puts a card back when the service refuses the move', async () => {
    await service.fixture('fail', { status: 409, method: 'PATCH', path: '/api/v1/tasks/step-refused/status', body: { error: 'Someone moved it first' } });
    await service.fixture('delay', { ms: 600, method: 'PATCH', path: '/api/v1/tasks/step-refused/status' });
    const errors = [];
    const listen = (message) => { if (message.type() === 'error') errors.push(message.text()); };
    page.on('console', listen);
    await card('Ask for a review').dragTo(column('in_progress'));
    await cardIn('in_progress', 'Ask for a review').waitFor();
    await cardIn('todo', 'Ask for a review').waitFor();
    page.off('console', listen);
    assert.ok(errors.some((text) => text.includes('Unable to move task')), errors.join('\n'));
  });

  it('creates a task in the status of the column whose "+" opened the dialog', async () => {
    await column('review').getByTestId('kanban-column-add').click();
    const dialog = page.getByRole('dialog', { name: 'Create Task' });
    await dialog.waitFor();
    await dialog.getByPlaceholder('Task title').fill('t'.repeat(301));
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.getByText('Title must be 300 characters or less').waitFor();
    await dialog.getByPlaceholder('Task title').fill('Proofread the index');
    await dialog.getByPlaceholder('Task description (optional)').fill('  Every entry once  ');
    await keepScreenshots(page, 'board', 'create');
    await clearRequests();
    await dialog.getByRole('button', { name: 'Create' }).click();
    await cardIn('review', 'Proofread the index').waitFor();
    const [sent] = await requestLog('POST', '/api/v1/tasks');
    assert.deepEqual(sent.body, { projectId: project, title: 'Proofread the index', description: 'Every entry once', status: 'review' });
  });

  it('deletes a card after the confirmation', async () => {
    await card('Old notes').getByRole('button', { name: 'Delete Old notes' }).click();
    const confirmation = page.getByRole('dialog', { name: 'Are you sure?' });
    await confirmation.getByText('Delete task "Old notes"?').waitFor();
    await keepScreenshots(page, 'board', 'delete');
    await confirmation.getByRole('button', { name: 'Delete' }).click();
    await card('Old notes').waitFor({ state: 'detached' });
    assert.equal((await requestLog('DELETE', '/api/v1/tasks/step-old')).length, 1);
    await column('done').getByText('No tasks').waitFor();
  });

  it('shows a task in the drawer with its status history and removes it after the confirmation', async () => {
    await card('Draft the outline').getByRole('button', { name: 'View Draft the outline' }).click();
    const drawer = page.getByRole('dialog', { name: 'Draft the outline' });
    await drawer.getByText('No description provided').waitFor();
    await drawer.getByText('In Progress', { exact: true }).waitFor();
    await drawer.getByTestId('task-transitions').getByText(/todo → in_progress/).waitFor();
    await keepScreenshots(page, 'board', 'drawer');
    await drawer.getByRole('button', { name: 'Actions for Draft the outline' }).click();
    await page.getByRole('menuitem', { name: 'Remove' }).click();
    const confirmation = page.getByRole('dialog', { name: 'Remove task?' });
    await confirmation.getByText('Remove “Draft the outline”?').waitFor();
    await confirmation.getByRole('button', { name: 'Remove' }).click();
    await card('Draft the outline').waitFor({ state: 'detached' });
    await drawer.waitFor({ state: 'detached' });
  });

  it('moves a card with the keyboard to a column the board allows', async () => {
    const mover = card('Write the chapter').getByRole('button', { name: 'Move Write the chapter to another column' });
    await mover.focus();
    await page.keyboard.press('Enter');
    const items = await page.getByRole('menuitem').allTextContents();
    assert.deepEqual(items, ['To Do', 'Needs your review']);
    await page.getByRole('menuitem', { name: 'Needs your review' }).focus();
    await page.keyboard.press('Enter');
    await cardIn('review', 'Write the chapter').waitFor();
    const moves = await requestLog('PATCH', '/tasks/step-write/status');
    assert.deepEqual(moves.map((request) => request.body.status), ['review']);
  });

  it('opens the conversation of a card\'s latest run without opening the card, and offers none for a run without a thread', async () => {
    await clearRequests();
    await page.goto(`${server.origin}${boardPath}`);
    const button = card('Ask for a review').getByRole('button', { name: 'Open latest task run' });
    await button.waitFor();
    await requestAnswered('GET', '/tasks/step-check/task-execution');
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await card('Check the figures').getByRole('button', { name: 'Open latest task run' }).count(), 0);
    await button.click();
    await page.getByTestId('conversation-drawer').getByText('Review request talk').first().waitFor();
    assert.equal(await page.getByTestId('task-detail-drawer').count(), 0);
  });

  it('shows a task\'s execution logs with their stages and slots, and reads them again after "Delete All"', async () => {
    const startedAt = (secondsAgo) => new Date(Date.now() - secondsAgo * 1000).toISOString();
    await service.fixture('task-executions', {
      taskId: 'step-check',
      executions: [
        {
          status: 'running', createdAt: startedAt(62), startedAt: startedAt(61), prompt: 'Check <b>the</b> figures', sessionId: null,
          result: { messages: [{ role: 'user', content: 'Check them **all**' }, { role: 'assistant' }] },
          stageExecutions: [{
            stageName: 'check', status: 'running', createdAt: startedAt(60), startedAt: startedAt(60),
            slotExecutions: [{
              slotName: 'tester', status: 'running', startedAt: startedAt(59), agentExecutionLog: { status: 'running' },
              result: { summary: '**Two** figures <img src=x onerror="document.title=1">', messages: [{ role: 'assistant', content: 'Counting' }] },
            }],
          }],
        },
        { status: 'failed', createdAt: startedAt(3600), startedAt: startedAt(3600), completedAt: startedAt(3590), error: 'The <i>count</i> was off', sessionId: 'thread-old' },
      ],
    });
    await card('Check the figures').getByRole('button', { name: 'View Check the figures' }).click();
    const drawer = page.getByRole('dialog', { name: 'Check the figures' });
    const logs = drawer.getByTestId('execution-log-viewer');
    await logs.getByRole('button', { name: /^Failed — / }).waitFor();
    await logs.getByRole('button', { name: /^Running — / }).click();
    assert.match(await logs.getByTestId('execution-duration').first().textContent(), /^\d+m \d{1,2}s$/);
    await logs.getByText('Check <b>the</b> figures').waitFor();
    const transcript = logs.getByTestId('execution-transcript');
    await transcript.locator('strong', { hasText: 'all' }).waitFor();
    assert.equal(await transcript.locator('li').count(), 1);
    await logs.getByRole('button', { name: /^CHECK — running — / }).click();
    await logs.getByRole('button', { name: /^tester — running — / }).click();
    await logs.getByText('Agent: running').waitFor();
    await logs.locator('strong', { hasText: 'Two' }).waitFor();
    assert.equal(await logs.locator('img').count(), 0);
    await logs.getByRole('button', { name: 'Messages (1)' }).click();
    await logs.getByText('"content": "Counting"').waitFor();
    await keepScreenshots(page, 'board', 'execution-logs');

    await clearRequests();
    await drawer.getByRole('button', { name: 'Delete All' }).click();
    await logs.getByText('No execution logs').waitFor();
    await logs.getByText('Agent execution logs will appear here.').waitFor();
    assert.equal((await requestLog('DELETE', '/api/v1/tasks/step-check/executions')).length, 1);
    assert.equal((await requestLog('GET', '/api/v1/tasks/step-check/executions')).length, 1);
  });

  it('starts a conversation about the task from the drawer\'s "Discuss" and keeps to it the next time', async () => {
    const drawer = page.getByRole('dialog', { name: 'Check the figures' });
    await clearRequests();
    await drawer.getByRole('button', { name: 'Actions for Check the figures' }).click();
    await page.getByRole('menuitem', { name: 'Discuss' }).click();
    const conversation = page.getByTestId('conversation-drawer');
    await conversation.getByText('Check the figures').first().waitFor();
    const launches = await requestLog('POST', `/api/v1/projects/${project}/tasks/step-check/launch`);
    assert.deepEqual(launches.map((request) => request.body), [{ mode: 'discuss' }]);

    // A launch would be answered before the conversation opens and reads its messages.
    await clearRequests();
    await drawer.getByRole('button', { name: 'Actions for Check the figures' }).click();
    await page.getByRole('menuitem', { name: 'Discuss' }).click();
    await requestAnswered('GET', '/messages', (request) => request.path.includes('/chat/sessions/'));
    await conversation.getByText('Check the figures').first().waitFor();
    assert.deepEqual(await requestLog('POST', '/launch'), []);
  });

  it('moves to another project\'s board, showing none of the previous one\'s tasks while it is read', async () => {
    const other = 'project-board-other';
    await service.fixture('seed', { projects: [{ id: other, name: 'Other board', ownerId: 'user-demo' }] });
    await service.fixture('plan', { projectId: other, tasks: [{ id: 'other-step', title: 'Other project step', status: 'todo' }] });
    await page.goto(`${server.origin}${boardPath}`);
    await card('Check the figures').waitFor();
    await service.fixture('delay', { ms: 1500, method: 'GET', path: '/api/v1/tasks', count: 5 });
    await page.evaluate((path) => document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push(path), `/projects/${other}/tasks/kanban`);
    await page.getByTestId('kanban-loading').waitFor();
    assert.equal(await card('Check the figures').count(), 0);
    await card('Other project step').waitFor();
  });
});
