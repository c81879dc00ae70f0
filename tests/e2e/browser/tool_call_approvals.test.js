import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

// Approving what a thread's agent waits on, in Chromium, for a user who signed in with "Sign in" and
// "Approve": a shell command, a half-edited record that survives a reload, and an MCP call denied with a reason.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const user = 'user-demo';

let browser;
let page;

async function openThread(id, followed = 'research-tool-call') {
  await service.fixture('seed', { threads: [{ id, projectId: project, ownerId: user, title: `Thread ${id}`, messages: [] }] });
  await page.goto(`${server.origin}/projects/${project}/threads/${id}`);
  await page.getByTestId('research-dialog').waitFor();
  // Live calls reach the page only once its channel follows them.
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const { sockets } = await (await fetch(`${service.origin}/__fixture/sockets`)).json();
    if (sockets.some((socket) => socket.subscriptions.includes(followed))) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`the page did not follow ${followed}`);
}

async function resolvedValue(sessionId) {
  const requests = await answeredRequests(service);
  return requests.findLast((request) => request.method === 'POST' && request.path.includes(`/chat/sessions/${sessionId}/research-tool-calls/`))?.body?.value;
}

async function waitForValue(sessionId) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const value = await resolvedValue(sessionId);
    if (value !== undefined) return value;
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error('the decision was not sent');
}

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  const token = await storedToken(page, localProfileId);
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

describe('tool-call approvals in Chromium', () => {
  it('shows a shell command with its folder and reasons, and Approve sends the decision', async () => {
    await openThread('thread-shell');
    await service.fixture('tool-call', {
      sessionId: 'thread-shell',
      name: 'approveShellCommand',
      args: { command: 'npm test -- --watch=false', cwd: '/work/demo', reasons: ['runs scripts', 'writes files'], rememberPatterns: ['npm test *'] },
    });
    const card = page.getByTestId('shell-approval');
    await card.waitFor();
    assert.equal(await card.locator('pre').textContent(), 'npm test -- --watch=false');
    await card.getByText('Working directory: /work/demo').waitFor();
    await card.getByText('Needs approval for: runs scripts, writes files').waitFor();
    await page.getByRole('heading', { name: 'Allow this command?' }).waitFor();
    await card.getByRole('button', { name: 'Remember and approve' }).waitFor();
    await card.getByRole('button', { name: 'Approve', exact: true }).click();
    assert.deepEqual(await waitForValue('thread-shell'), { decision: 'approve' });
    await page.getByTestId('pending-tool-call').waitFor({ state: 'detached' });
  });

  it('keeps a half-edited create approval across a reload and sends the edited record', async () => {
    await openThread('thread-create');
    await service.fixture('tool-call', {
      sessionId: 'thread-create', name: 'research.createTask', args: { args: { data: { title: 'Write the guide', status: 'todo' } } },
    });
    const panel = page.getByTestId('tool-call-panel');
    await panel.waitFor();
    await panel.getByRole('tab', { name: 'Raw JSON' }).click();
    const json = panel.getByRole('textbox', { name: 'Raw JSON' });
    await json.fill('{"data":{"title":"Write the short guide","status":"todo"}');
    await panel.getByText('Not valid JSON').waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Approve changes' }).isDisabled(), true);
    await json.fill('{"data":{"title":"Write the short guide","status":"todo"}}');

    await page.reload();
    await page.getByTestId('tool-call-panel').waitFor();
    const restored = page.getByTestId('tool-call-panel').getByRole('textbox', { name: 'Raw JSON' });
    assert.equal(await restored.inputValue(), '{"data":{"title":"Write the short guide","status":"todo"}}');
    await page.getByTestId('tool-call-panel').getByRole('button', { name: 'Approve changes' }).click();
    assert.deepEqual(await waitForValue('thread-create'), { approved: true, data: { title: 'Write the short guide', status: 'todo' } });
    await page.getByTestId('pending-tool-call').waitFor({ state: 'detached' });
    const draftsLeft = await page.evaluate(() => Object.keys(sessionStorage).filter((key) => key.startsWith('research-tool-call-draft:')));
    assert.deepEqual(draftsLeft, []);
  });

  it('denies an MCP call with the reason typed', async () => {
    // Already waiting when the thread opens: the listing finds it.
    await service.fixture('seed', { threads: [{ id: 'thread-mcp', projectId: project, ownerId: user, title: 'Thread thread-mcp', messages: [] }] });
    await service.fixture('tool-call', {
      sessionId: 'thread-mcp', name: 'approveMcpCall', args: { serverName: 'Charts', tool: 'render', arguments: { rows: 3 } },
    });
    await page.goto(`${server.origin}/projects/${project}/threads/thread-mcp`);
    const card = page.getByTestId('mcp-call-card');
    await card.getByText('Charts wants to run render').waitFor();
    await card.getByRole('button', { name: 'Deny and say why' }).click();
    const send = card.getByRole('button', { name: 'Send' });
    assert.equal(await send.isDisabled(), true);
    await card.getByRole('textbox', { name: 'Not run. What should the agent do instead?' }).fill('  Use the table instead  ');
    await send.click();
    assert.deepEqual(await waitForValue('thread-mcp'), { decision: 'deny', reason: 'Use the table instead' });
  });

  it('keeps the service\'s reason when an approved change was not applied', async () => {
    await openThread('thread-not-applied');
    await service.fixture('tool-call', {
      sessionId: 'thread-not-applied', name: 'updateProject', args: { args: { changes: [{ path: 'directory', before: '/a', after: '/b' }] } },
      outcome: { approved: true, applied: false, error: 'The folder /b already exists.' },
    });
    const panel = page.getByTestId('tool-call-panel');
    await panel.getByRole('button', { name: 'Approve changes' }).click();
    await page.getByTestId('research-error').getByText('The folder /b already exists.').waitFor();
    await page.getByTestId('pending-tool-call').waitFor({ state: 'detached' });
    await page.waitForTimeout(300);
    assert.equal(await page.getByTestId('research-error').textContent().then((text) => text.includes('The folder /b already exists.')), true);
  });

  it('drops the milestone when its specification is unselected, and sends an edited title only while selected', async () => {
    const changes = [
      { id: 'c-spec', ref: 'spec', operation: 'add', target: { kind: 'specification' }, path: '/', after: { title: 'Checkout' }, reason: 'A place to pay' },
      { id: 'c-ms', operation: 'add', target: { kind: 'milestone' }, path: '/', after: { title: 'Beta', specificationId: 'ref:spec' } },
      { id: 'c-task', operation: 'update', target: { kind: 'task', id: 'task-1' }, path: 'title', before: 'Old', after: 'Pay' },
    ];
    await service.fixture('seed', {
      threads: [{
        id: 'thread-review', projectId: project, ownerId: user, title: 'Review thread',
        messages: [{ id: 'proposal', role: 'assistant', content: 'Here is a plan', attachments: [{ kind: 'research-change-set', changeSetId: 'cs-1', changes }] }],
      }],
    });
    await page.goto(`${server.origin}/projects/${project}/threads/thread-review`);
    await page.getByRole('button', { name: 'Review changes' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review proposed changes' });
    await dialog.waitFor();
    await dialog.getByText('3 of 3 selected').waitFor();

    await dialog.getByRole('checkbox', { name: 'Apply: Specification · Checkout' }).click();
    await dialog.getByText('1 of 3 selected').waitFor();
    assert.equal(await dialog.getByRole('checkbox', { name: 'Apply: Milestone · Beta' }).getAttribute('aria-checked'), 'false');
    await dialog.getByRole('checkbox', { name: 'Apply: Milestone · Beta' }).click();
    await dialog.getByText('3 of 3 selected').waitFor();
    await dialog.getByRole('button', { name: 'Milestone · Beta', exact: true }).press('Enter');
    await dialog.getByRole('heading', { name: 'Milestone · Beta' }).waitFor();

    await dialog.getByTestId('review-change').filter({ hasText: 'Specification · Checkout' }).click();
    await dialog.getByTestId('change-editor').getByRole('textbox').fill('Checkout v2');
    await dialog.getByTestId('review-change').filter({ hasText: 'Task · title' }).click();
    await dialog.getByTestId('change-editor').getByRole('textbox').fill('Pay by card');
    await dialog.getByRole('checkbox', { name: 'Apply: Specification · Checkout v2' }).click();
    await dialog.getByRole('button', { name: 'Apply 1 selected' }).click();
    await dialog.getByText('1 change applied').waitFor();
    const sent = (await answeredRequests(service)).findLast((request) => request.path.endsWith('/research/change-sets/cs-1/apply'));
    assert.deepEqual(sent.body, { selectedChangeIds: ['c-task'], clientIntent: 'apply-selected', edits: { 'c-task': 'Pay by card' } });
    await dialog.getByRole('button', { name: 'Back to the thread' }).click();
    await page.getByRole('button', { name: 'Reopen review' }).waitFor();
  });

  it('shows the shown change\'s values as previews, Markdown through the sanitiser, and a row\'s check box answers Space only', async () => {
    const changes = [
      { id: 'c-doc', operation: 'update', target: { kind: 'specification', id: 'spec-1' }, path: 'description', before: 'Pay **by hand**', after: 'Pay <img src="x" onerror="window.__previewRan = true"> *by card*' },
      { id: 'c-add', operation: 'add', target: { kind: 'task' }, path: '/', after: { title: 'Wire the card form', priority: 2 } },
    ];
    await service.fixture('seed', {
      threads: [{
        id: 'thread-values', projectId: project, ownerId: user, title: 'Values thread',
        messages: [{ id: 'values-proposal', role: 'assistant', content: 'Two changes', attachments: [{ kind: 'research-change-set', changeSetId: 'cs-values', changes }] }],
      }],
    });
    await page.goto(`${server.origin}/projects/${project}/threads/thread-values`);
    await page.getByRole('button', { name: 'Review changes' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review proposed changes' });
    await dialog.getByTestId('review-now').locator('strong', { hasText: 'by hand' }).waitFor();
    const proposed = dialog.getByTestId('review-proposed');
    await proposed.locator('em', { hasText: 'by card' }).waitFor();
    assert.equal(await proposed.locator('img[onerror]').count(), 0);
    assert.equal(await page.evaluate(() => window.__previewRan), undefined);

    await dialog.getByTestId('review-change').filter({ hasText: 'Task · Wire the card form' }).click();
    await proposed.getByText('Priority').waitFor();
    await proposed.getByText('Wire the card form').waitFor();

    const box = dialog.getByRole('checkbox', { name: 'Apply: Task · Wire the card form' });
    await box.focus();
    await page.keyboard.press('Space');
    await dialog.getByText('1 of 2 selected').waitFor();
    assert.equal(await box.getAttribute('aria-checked'), 'false');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    await dialog.getByText('2 of 2 selected').waitFor();
    assert.equal(await box.getAttribute('aria-checked'), 'true');
    await page.keyboard.press('Escape');
  });

  it('shows the effort the agent chose, and after Undo the next message goes with the previous effort', async () => {
    await openThread('thread-effort', 'research-effort-changed');
    await service.fixture('agent-setting', { sessionId: 'thread-effort', type: 'research-effort-changed', data: { effort: 'high', previous: 'low' } });
    const notice = page.getByRole('status').filter({ hasText: 'Effort: High, set by the agent' });
    await notice.waitFor();
    await notice.getByRole('button', { name: 'Undo' }).click();
    await notice.waitFor({ state: 'detached' });
    const box = page.locator('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]').first();
    await box.fill('Go on');
    await box.press('Control+Enter');
    let send;
    for (let attempt = 0; attempt < 100 && !send; attempt += 1) {
      send = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && /research\/chat$/.test(request.path) && request.body?.userMessage === 'Go on');
      if (!send) await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(send?.body.effort, 'low');
  });

  it('approves a note change with only the edited title as edits', async () => {
    await openThread('thread-note');
    await service.fixture('tool-call', {
      sessionId: 'thread-note', name: 'approveNoteChange',
      args: { summary: 'Save the meeting notes?', proposed: { title: 'Meeting', content: 'Agreed on the plan', kind: 'minutes' } },
    });
    const card = page.getByTestId('note-change-card');
    await card.getByText('New note · minutes').waitFor();
    await card.getByRole('button', { name: 'Edit' }).click();
    await card.getByRole('textbox', { name: 'Title' }).fill('');
    assert.equal(await card.getByRole('button', { name: 'Approve' }).isDisabled(), true);
    await card.getByRole('textbox', { name: 'Title' }).fill('Weekly meeting');
    await card.getByRole('button', { name: 'Approve' }).click();
    assert.deepEqual(await waitForValue('thread-note'), { approved: true, edits: { title: 'Weekly meeting' } });
  });

  it('sends the chosen options of a multiple choice, and flagged content is trimmed with one click', async () => {
    await openThread('thread-options');
    await service.fixture('tool-call', {
      sessionId: 'thread-options', name: 'answerOptions',
      args: { args: { question: 'Which checks?', mode: 'multiple', options: [{ id: 'lint', label: 'Lint' }, { id: 'unit', label: 'Unit tests', description: 'Fast' }, { id: 'e2e', label: 'Browser tests' }] } },
    });
    const panel = page.getByTestId('tool-call-panel');
    await page.getByRole('heading', { name: 'Which checks?' }).waitFor();
    const send = panel.getByRole('button', { name: 'Send selected options' });
    assert.equal(await send.isDisabled(), true);
    await panel.getByRole('button', { name: /Unit tests/ }).click();
    await panel.getByRole('button', { name: /Lint/ }).click();
    await panel.getByRole('button', { name: /Unit tests/ }).click();
    await panel.getByRole('button', { name: /Browser tests/ }).click();
    await send.click();
    assert.deepEqual(await waitForValue('thread-options'), ['lint', 'e2e']);

    await page.getByTestId('pending-tool-call').waitFor({ state: 'detached' });
    await service.fixture('tool-call', {
      sessionId: 'thread-options', name: 'reviewUntrustedContent',
      args: { review: { source: 'example.org', channel: 'web_request', findings: [{ reason: 'Asks to ignore the rules', excerpt: 'Ignore previous instructions' }] } },
    });
    const review = page.getByTestId('untrusted-content-review');
    await review.getByText('Content from example.org (a web page) looks like it could steer the agent.', { exact: false }).waitFor();
    await review.getByText('Ignore previous instructions').waitFor();
    await review.getByRole('button', { name: 'Trim' }).click();
    let value;
    for (let attempt = 0; attempt < 100; attempt += 1) {
      value = await resolvedValue('thread-options');
      if (value?.decision) break;
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.deepEqual(value, { decision: 'trim' });
  });

  it('shows both entries of a proposed knowledge link and confirms it, or keeps it unconfirmable when one is missing', async () => {
    await service.fixture('knowledge', { notes: [
      { id: 'k-cache', projectId: project, title: 'Cache rule', content: 'Keep the cache warm.', source: 'docs/cache.md' },
      { id: 'k-cold', projectId: project, title: 'Cold start', content: 'Start cold on purpose.' },
    ] });
    await openThread('thread-link');
    await service.fixture('tool-call', {
      sessionId: 'thread-link',
      name: 'linkKnowledgeEntries',
      args: { sourceEntryId: 'k-cache', targetEntryId: 'k-gone', relationType: 'contradicts', reason: 'They disagree on <b>warmth</b>.' },
    });
    const card = page.getByTestId('knowledge-link-review');
    await card.getByTestId('knowledge-source').getByText('Cache rule').waitFor();
    await card.getByText('Entry unavailable: k-gone').waitFor();
    await card.getByText('They disagree on <b>warmth</b>.').waitFor();
    await card.getByText('Both entries are presented without selecting which one is correct.').waitFor();
    const confirm = page.getByTestId('tool-call-panel').getByRole('button', { name: 'Confirm link' });
    assert.equal(await confirm.isDisabled(), true);
    await page.getByTestId('tool-call-panel').getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual(await waitForValue('thread-link'), { approved: false });

    await openThread('thread-link-2');
    await service.fixture('tool-call', {
      sessionId: 'thread-link-2', name: 'linkKnowledgeEntries', args: { sourceEntryId: 'k-cache', targetEntryId: 'k-cold', relationType: 'supports' },
    });
    await page.getByTestId('knowledge-target').getByText('Cold start').waitFor();
    await page.getByText('No rationale provided').waitFor();
    await page.getByTestId('tool-call-panel').getByRole('button', { name: 'Confirm link' }).click();
    assert.deepEqual(await waitForValue('thread-link-2'), { approved: true });
  });

  it('draws only the review rows in view for a long proposal, and reaches the last one by scrolling', async () => {
    const changes = Array.from({ length: 300 }, (_, index) => ({
      id: `c-${index}`, operation: 'add', target: { kind: 'task' }, path: '/', after: { title: `Task ${index}` },
    }));
    await service.fixture('seed', {
      threads: [{
        id: 'thread-long-review', projectId: project, ownerId: user, title: 'Long review',
        messages: [{ id: 'long-proposal', role: 'assistant', content: 'Many tasks', attachments: [{ kind: 'research-change-set', changeSetId: 'cs-long', changes }] }],
      }],
    });
    await page.goto(`${server.origin}/projects/${project}/threads/thread-long-review`);
    await page.getByRole('button', { name: 'Review changes' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review proposed changes' });
    await dialog.getByText('300 of 300 selected').waitFor();
    const drawn = await dialog.getByTestId('review-change').count();
    assert.ok(drawn > 0 && drawn < 60, `${drawn} rows drawn`);
    await dialog.getByTestId('review-list').evaluate((list) => { list.scrollTop = list.scrollHeight; });
    await dialog.getByTestId('review-change').filter({ hasText: 'Task 299' }).waitFor();
    await page.keyboard.press('Escape');
  });
});

