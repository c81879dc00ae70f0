import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

// A proposal of the conversation drawer reviewed in a workspace tab of its own, in Chromium, by a
// user who signed in with "Sign in" and "Approve": checking with references, editing, applying.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const shots = process.env.QUORBITAL_SCREENSHOTS;

let browser;
let page;

async function screenshot(name) {
  if (!shots) return;
  await mkdir(shots, { recursive: true });
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

const changes = [
  { id: 'checkout', ref: 'checkout', target: { kind: 'specification' }, operation: 'add', path: '/', after: { title: 'Checkout', description: 'Pay **once**' }, reason: 'The plan needs a checkout' },
  { id: 'ms', target: { kind: 'milestone' }, operation: 'add', path: '/', after: { title: 'Beta', specificationId: 'ref:checkout' }, reason: 'A first release' },
  { id: 'title', target: { kind: 'task', id: 'task-1' }, operation: 'update', path: 'title', before: 'Old name', after: 'New name' },
  { id: 'advice', target: { kind: 'insight' }, operation: 'recommend', reason: 'Think about refunds' },
];

async function openInDrawer(title) {
  await page.goto(`${server.origin}/v2/projects/${project}/ideas`);
  const drawer = page.getByTestId('conversation-drawer');
  const strip = page.getByTestId('strip-assistant');
  await strip.waitFor();
  if (await strip.getAttribute('aria-pressed') !== 'true') await strip.click();
  await drawer.getByTestId('research-dialog').waitFor();
  await page.getByTestId('conversation-row').filter({ hasText: title }).getByRole('link').first().click();
  return drawer;
}

const checkbox = (title) => page.getByRole('checkbox', { name: `Include: ${title}` });
const isChecked = async (title) => (await checkbox(title).getAttribute('aria-checked')) === 'true';

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  await service.fixture('seed', {
    threads: [{
      id: 'thread-proposal', projectId: project, ownerId: 'user-demo', title: 'Checkout talk',
      messages: [{ id: 'proposal', role: 'assistant', content: 'Here is a plan', attachments: [{ kind: 'research-change-set', changeSetId: 'cs-page', changes }] }],
    }],
  });
});

after(async () => {
  await browser?.close();
});

describe('the review page in Chromium', () => {
  it('opens a drawer proposal in a tab of its own named after its changes', async () => {
    const drawer = await openInDrawer('Checkout talk');
    await drawer.getByRole('button', { name: 'Review changes' }).click();
    await page.waitForURL(`**/v2/projects/${project}/review/thread-proposal/proposal`);
    await page.getByTestId('review-page').getByRole('heading', { name: 'Review 4 changes' }).waitFor();
    assert.equal(await page.title(), 'Review - Quorbital');
    await page.getByTestId('open-tab').filter({ hasText: 'Review 4 changes' }).waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(await page.getByTestId('review-page-thread').textContent(), 'Checkout talk');
    await screenshot('review-page');
  });

  it('unchecks a milestone with its specification and checks them back together; advice cannot be checked', async () => {
    assert.equal(await isChecked('Specification · Checkout'), true);
    await checkbox('Specification · Checkout').click();
    assert.equal(await isChecked('Milestone · Beta'), false);
    await page.getByRole('button', { name: 'Apply 1' }).waitFor();
    await checkbox('Milestone · Beta').click();
    assert.equal(await isChecked('Specification · Checkout'), true);
    assert.equal(await checkbox('Suggestion').isDisabled(), true);
    assert.equal(await page.getByTestId('review-page-checked').textContent(), '3 of 3 checked');
    await page.getByRole('button', { name: 'Suggestion', exact: true }).press('Enter');
    await page.getByText('This is advice, not a change. Discuss it in the conversation.').waitFor();
    assert.equal(await page.getByTestId('review-page-conflict').count(), 0);
  });

  it('edits a proposed title in place, shows it as edited, and applies it with the selection', async () => {
    await page.getByTestId('review-page-change').filter({ hasText: 'Task · title' }).click();
    const detail = page.getByTestId('review-page-detail');
    await detail.getByRole('button', { name: 'Edit Title' }).click();
    const box = detail.getByRole('textbox', { name: 'Edit Title' });
    await box.fill('');
    assert.equal(await detail.getByRole('button', { name: 'Done' }).isDisabled(), true);
    await box.fill('Renamed task');
    await detail.getByRole('button', { name: 'Done' }).click();
    await detail.getByText('Edited by you').waitFor();
    await detail.getByText('Renamed task').waitFor();
    await screenshot('review-page-edited');

    await page.getByRole('button', { name: 'Apply 3' }).click();
    const result = page.getByTestId('review-page-result');
    await result.getByText('3 changes applied').waitFor();
    const sent = (await answeredRequests(service)).findLast((request) => request.path.endsWith('/research/change-sets/cs-page/apply'));
    assert.deepEqual(sent.body, { selectedChangeIds: ['checkout', 'ms', 'title'], clientIntent: 'apply-selected', edits: { title: 'Renamed task' } });
    assert.equal(await page.getByTestId('review-page-apply').count(), 0);
    assert.equal(await isChecked('Task · title'), true);
    assert.equal(await checkbox('Task · title').isDisabled(), true);
    assert.equal(await page.getByTestId('review-page-change').filter({ hasText: 'applied' }).count(), 3);
    await screenshot('review-page-applied');
  });

  it('asks the conversation for a new version about the checked changes, and discards a proposal', async () => {
    await service.fixture('seed', {
      threads: [{
        id: 'thread-second', projectId: project, ownerId: 'user-demo', title: 'Second talk',
        messages: [{ id: 'second', role: 'assistant', content: 'Another plan', attachments: [{ kind: 'research-change-set', changeSetId: 'cs-second', changes }] }],
      }],
    });
    await page.goto(`${server.origin}/v2/projects/${project}/review/thread-second/second`);
    await page.getByTestId('review-page-change').first().waitFor();
    await checkbox('Task · title').click();
    await page.getByRole('button', { name: 'Ask for changes' }).click();
    const request = page.getByTestId('review-page-request');
    const box = request.getByRole('textbox', { name: 'What should be different? The conversation proposes a new version.' });
    assert.equal(await request.getByRole('button', { name: 'Send' }).isDisabled(), true);
    await box.fill('  Split the milestone  ');
    await request.getByRole('button', { name: 'Send' }).click();
    assert.equal(await page.getByTestId('review-page-request').count(), 0);
    let sent;
    for (let attempt = 0; attempt < 100 && !sent; attempt += 1) {
      sent = (await answeredRequests(service)).find((request) => request.method === 'POST' && /research(\/|-)chat$/.test(request.path) && request.body?.sessionId === 'thread-second');
      if (!sent) await page.waitForTimeout(100);
    }
    assert.equal(sent?.body.userMessage, 'Split the milestone\n\n(About the proposed changes: Specification · Checkout; Milestone · Beta)');

    await page.getByRole('button', { name: 'Discard all' }).click();
    await page.getByTestId('review-page-discarded').getByText('Discarded. Nothing changed.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Apply', exact: false }).count(), 0);
    assert.equal(await checkbox('Milestone · Beta').isDisabled(), true);
  });

  it('reads the proposal with loading rows, says when it is no longer in its conversation, and leads back to it', async () => {
    await service.fixture('delay', { ms: 1500, method: 'GET', path: '/api/v1/chat/sessions/thread-proposal/messages' });
    await page.goto(`${server.origin}/v2/projects/${project}/review/thread-proposal/gone-message`);
    await page.getByTestId('review-page-loading').getByText('Reading the proposal').first().waitFor();
    const error = page.getByTestId('review-page-error');
    await error.getByText('This proposal is no longer in its conversation.').waitFor();
    await error.getByRole('button', { name: 'Try again' }).waitFor();
    await error.getByRole('button', { name: 'Open the conversation' }).click();
    await page.getByTestId('conversation-drawer').getByText('Checkout talk').first().waitFor();
  });
});
