import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The execution queue page and the status bar's queue item in Chromium: the listed order, live
// updates that reorder and remove jobs, and the popover.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const queuePath = `/projects/${project}/reports/execution-queue`;
const job = (executionId, status, extra = {}) => ({ executionId, status, provider: 'openai', model: 'gpt-5', ...extra });

let browser;
let page;

before(async () => {
  await new Promise((resolve) => { const wait = () => (service.endpoint ? resolve() : setTimeout(wait, 50)); wait(); });
  await service.fixture('queue', {
    projectId: project,
    items: [
      job('exec-second', 'queued', { position: 2, taskId: 'step-b', updatedAt: '2026-12-27T10:00:00.000Z' }),
      job('exec-first', 'queued', { position: 1, sessionId: 'session-q', updatedAt: '2026-12-27T10:00:00.000Z' }),
      job('exec-running', 'running', { position: 0, taskId: 'step-a', startedAt: '2026-12-27T09:59:00.000Z', updatedAt: '2026-12-27T10:00:00.000Z' }),
    ],
  });
  ({ browser, page } = await signInAsNewUser(server, service, { path: queuePath }));
});

after(async () => {
  await browser?.close();
});

const rows = () => page.getByTestId('execution-queue-item');
const order = async () => (await rows().allTextContents()).map((text) => text.match(/step-a|session-q|step-b/)?.[0]);

describe('the execution queue', () => {
  it('lists running jobs first, then by position, and reorders live', async () => {
    await page.goto(`${server.origin}${queuePath}`);
    await page.getByRole('heading', { name: 'Execution Queue', exact: true }).waitFor();
    await page.getByTestId('execution-queue-badge').filter({ hasText: '3 active' }).waitFor();
    assert.deepEqual(await order(), ['step-a', 'session-q', 'step-b']);
    assert.equal(await page.title(), 'Execution Queue - Quorbital');
    const status = page.getByTestId('status-execution-queue');
    assert.equal((await status.textContent()).trim(), '1/2');
    assert.equal(await status.getAttribute('title'), 'Execution queue: 1 running, 2 queued');
    await keepScreenshots(page, 'execution-queue', 'listed');

    await service.fixture('queue', {
      projectId: project,
      updates: [
        job('exec-running', 'done', { updatedAt: '2026-12-27T10:00:05.000Z' }),
        job('exec-second', 'running', { position: 0, taskId: 'step-b', startedAt: '2026-12-27T10:00:05.000Z', updatedAt: '2026-12-27T10:00:05.000Z' }),
        job('exec-second', 'queued', { position: 9, taskId: 'step-b', updatedAt: '2026-12-27T10:00:03.000Z' }),
      ],
    });
    await page.getByTestId('execution-queue-badge').filter({ hasText: '2 active' }).waitFor();
    assert.deepEqual(await order(), ['step-b', 'session-q']);
    assert.equal((await status.textContent()).trim(), '1/1');
  });

  it('opens the status bar popover with its items and the full report link', async () => {
    await page.getByTestId('status-execution-queue').click();
    const popover = page.getByTestId('status-execution-queue-popover');
    await popover.waitFor();
    await popover.getByText('Task step-b').waitFor();
    await popover.getByText('#1').waitFor();
    await popover.getByRole('button', { name: 'Session session-q' }).waitFor();
    await keepScreenshots(page, 'execution-queue', 'status-popover');
    assert.equal(await popover.getByRole('link', { name: 'Full report' }).getAttribute('href'), queuePath);
    await page.keyboard.press('Escape');
  });

  it('says when nothing waits', async () => {
    await service.fixture('queue', { projectId: project, items: [], publish: true });
    await page.getByTestId('execution-queue-empty').filter({ hasText: 'No queued or running executions.' }).waitFor();
    assert.equal((await page.getByTestId('status-execution-queue').textContent()).trim(), '0/0');
  });
});
