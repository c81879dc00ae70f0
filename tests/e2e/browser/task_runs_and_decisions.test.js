import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

// A task run that waits inside a thread, and the decisions that wait in the header, for a user
// who signed in with "Sign in" and "Approve".
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const user = 'user-demo';
const shots = process.env.QUORBITAL_SCREENSHOTS;

let browser;
let page;

async function screenshot(name) {
  if (!shots) return;
  await mkdir(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  await page.bringToFront();
});

after(async () => {
  await browser?.close();
});

describe('a task run in its thread', () => {
  it('shows a run waiting for a shell approval as "Needs you", its output as execution messages, and answers the approval', async () => {
    await service.fixture('seed', {
      threads: [{
        id: 'thread-run', projectId: project, ownerId: user, title: 'Fix the build',
        metadata: { researchTarget: { kind: 'task', id: 'task-1' } },
        messages: [{ id: 'm1', role: 'user', content: 'Please fix the build.', timestamp: '2026-03-01T10:00:00.000Z' }],
      }],
    });
    await service.fixture('runs', {
      taskRuns: [{
        id: 'tr-1', projectId: project, taskId: 'task-1', sessionId: 'thread-run', status: 'paused', state: 'waiting', taskTitle: 'Repair the build',
        createdAt: '2026-03-01T10:00:05.000Z',
        pendingApprovals: [{ id: 'ap-1', status: 'pending', command: 'npm test -- <img src=x onerror=alert(1)>', rememberPatterns: ['npm test*'] }],
      }],
    });
    await service.fixture('task-run-events', {
      runId: 'tr-1',
      events: [{ eventType: 'agent.output', metadata: { executionId: 'ex-1', text: 'Running the unit tests now.' }, timestamp: '2026-03-01T10:00:10.000Z' }],
    });
    await page.goto(`${server.origin}/projects/${project}/threads/thread-run`);
    const card = page.getByTestId('thread-task-run-card');
    await card.waitFor({ timeout: 20_000 });
    assert.equal(await card.getByTestId('run-card-state').textContent(), 'Needs you');
    assert.equal(await card.getByTestId('run-card-detail').textContent(), 'A command waits for your approval');
    assert.equal(await card.getByTestId('run-card-title').textContent(), 'Repair the build');
    await page.getByTestId('thread-messages').getByText('Running the unit tests now.').first().waitFor();

    const escalation = page.getByRole('region', { name: 'Pending task execution decision' });
    await escalation.getByText('npm test -- <img src=x onerror=alert(1)>').first().waitFor();
    assert.equal(await page.locator('[data-testid="run-area"] img').count(), 0);
    await screenshot('thread-run-waiting');

    await escalation.getByRole('button', { name: 'Approve', exact: true }).click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="task-execution-escalation"]'), null, { timeout: 10_000 });
    const approvals = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path.endsWith('/approvals/ap-1'));
    assert.deepEqual(approvals.map((request) => [request.path, request.body, request.status]), [
      [`/api/v1/projects/${project}/tasks/task-1/task-execution/tr-1/approvals/ap-1`, { decision: 'approve' }, 200],
    ]);
  });
});

describe('answering a run from its escalation card', () => {
  async function openRunThread(id, escalation) {
    await service.fixture('seed', {
      threads: [{ id, projectId: project, ownerId: user, title: 'Decide', metadata: { researchTarget: { kind: 'task', id: `task-${id}` } } }],
    });
    await service.fixture('runs', {
      taskRuns: [{ id: `tr-${id}`, projectId: project, taskId: `task-${id}`, sessionId: id, status: 'paused', state: 'waiting', pendingEscalation: escalation }],
    });
    await page.goto(`${server.origin}/projects/${project}/threads/${id}`);
    const card = page.getByRole('region', { name: 'Pending task execution decision' });
    await card.waitFor({ timeout: 20_000 });
    return card;
  }

  const controls = async (id) => (await answeredRequests(service))
    .filter((request) => request.method === 'POST' && request.path.endsWith(`/tr-${id}/control`)).map((request) => request.body);

  it('sends the typed answer over the chosen one, and the card goes once the run moves on', async () => {
    const card = await openRunThread('thread-ask', {
      kind: 'planner_clarification', clarificationId: 'c1', todoId: 't1', message: 'Which database?', choices: ['Postgres', 'SQLite'], recommendedChoice: 'Postgres',
    });
    const submit = card.getByRole('button', { name: 'Submit answer and continue' });
    assert.equal(await submit.isDisabled(), true);
    await card.getByRole('radio', { name: 'SQLite' }).click();
    assert.equal(await submit.isDisabled(), false);
    await card.getByRole('textbox', { name: 'Your answer' }).fill('Only on Fridays');
    await submit.click();
    await card.waitFor({ state: 'detached', timeout: 10_000 });
    assert.deepEqual(await controls('thread-ask'), [{ action: 'answer_clarification', resolution: 'Only on Fridays', clarificationId: 'c1' }]);
  });

  it('forgets the chosen and typed answer when the run asks a new question', async () => {
    const question = (clarificationId, message) => ({ kind: 'planner_clarification', clarificationId, message, choices: ['Postgres', 'SQLite'] });
    const card = await openRunThread('thread-again', question('c1', 'Which database?'));
    await card.getByRole('radio', { name: 'SQLite' }).click();
    await card.getByRole('textbox', { name: 'Your answer' }).fill('Half typed');
    // The service asks again: the stored run holds the new question, and a pause says so.
    await service.fixture('runs', {
      taskRuns: [{ id: 'tr-thread-again', projectId: project, taskId: 'task-thread-again', sessionId: 'thread-again', status: 'paused', state: 'waiting', pendingEscalation: question('c2', 'Which version?') }],
    });
    await service.fixture('task-run-events', { runId: 'tr-thread-again', live: true, events: [{ eventType: 'run.paused', metadata: { to: 'paused' } }] });
    await card.getByText('Which version?').waitFor({ timeout: 10_000 });
    assert.equal(await card.getByRole('radio', { name: 'SQLite' }).isChecked(), false);
    assert.equal(await card.getByRole('textbox', { name: 'Your answer' }).inputValue(), '');
  });

  it('lets "Continue interrupted TODO" go only once every shell operation has its outcome', async () => {
    const card = await openRunThread('thread-reconcile', {
      kind: 'reconciliation', todoId: 't3', message: 'The run was interrupted.',
      unresolvedShellOperations: [
        { operationId: 'op-1', command: 'npm test', resultSummary: 'exit 0', resolutionChoices: ['completed', 'not_executed'] },
        { operationId: 'op-2', command: 'make', resultSummary: '', resolutionChoices: ['not_executed'] },
      ],
    });
    // A thread with only its run is not an empty thread.
    assert.equal(await page.getByText('Ask the consultant to inspect the project or discuss a recommendation.').count(), 0);
    const go = card.getByRole('button', { name: 'Continue interrupted TODO' });
    assert.equal(await go.isDisabled(), true);
    const operations = card.getByTestId('shell-operations');
    await operations.getByRole('radio', { name: 'Command completed; I will verify its effect from the workspace.' }).click();
    assert.equal(await go.isDisabled(), true);
    await operations.getByRole('radio', { name: 'Command did not execute; it may be retried.' }).nth(1).click();
    assert.equal(await go.isDisabled(), false);
    await screenshot('thread-run-reconcile');
    await go.click();
    await card.waitFor({ state: 'detached', timeout: 10_000 });
    assert.deepEqual(await controls('thread-reconcile'), [{
      action: 'reconcile', todoId: 't3', resolution: 'Continue interrupted work', reconciliation: 'continue',
      shellOperationResolutions: [{ operationId: 'op-1', outcome: 'completed' }, { operationId: 'op-2', outcome: 'not_executed' }],
    }]);
  });
});

describe('what needs the user', () => {
  it('counts the waiting decisions in the header and answers one with its first option', async () => {
    const answer = (id, optionId) => ({ path: `/decisions/${id}/answer`, method: 'POST', body: { optionId } });
    await service.fixture('decisions', {
      decisions: [
        { id: 'd-1', projectId: project, question: 'Ship the release?', stepTitle: 'Release', options: [
          { id: 'later', label: 'Later', answer: answer('d-1', 'later') },
          { id: 'ship', label: 'Ship it', recommended: true, answer: answer('d-1', 'ship') },
        ] },
        { id: 'd-2', projectId: project, question: 'Keep the old API?', options: [{ id: 'keep', label: 'Keep it', answer: answer('d-2', 'keep') }] },
      ],
    });
    await page.goto(`${server.origin}/`);
    const menu = page.getByTestId('needs-you-menu');
    await menu.waitFor({ timeout: 20_000 });
    assert.equal((await menu.textContent()).trim(), '2 need you');
    await menu.click();
    const panel = page.getByTestId('needs-you-panel');
    await panel.waitFor();
    assert.deepEqual(await panel.getByRole('heading').allTextContents(), ['Personal demo project']);
    await screenshot('needs-you-menu');
    await panel.getByRole('button', { name: 'Ship it' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="needs-you-menu"]')?.textContent.trim() === '1 needs you', null, { timeout: 10_000 });
    const answers = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path.includes('/decisions/'));
    assert.deepEqual(answers.map((request) => [request.path, request.body]), [['/api/v1/decisions/d-1/answer', { optionId: 'ship' }]]);
  });
});
