import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

// A project's thread in Chromium, for a user who signed in with "Sign in" and "Approve": the
// composer with only the application's default model, mentions, images, sending with Ctrl+Enter,
// the streamed answer, hostile Markdown, paging older messages in place, a proposal and a note file.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const user = 'user-demo';

let browser;
let page;
let token;
let dir;
let imageHost;
const imageHostHits = [];

const threadPath = (id) => `/projects/${project}/threads/${id}`;

async function seedThread(id, messages = [], extra = {}) {
  await service.fixture('seed', { threads: [{ id, projectId: project, ownerId: user, title: `Thread ${id}`, messages, ...extra }] });
}

async function openThread(id) {
  await page.goto(`${server.origin}${threadPath(id)}`);
  await page.getByTestId('research-dialog').waitFor();
}

// Images drawn by the page itself and pasted into the composer as clipboard files.
function pasteImages(count, width, height) {
  return page.evaluate(async ({ count, width, height }) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    const gradient = context.createLinearGradient(0, 0, width, height);
    gradient.addColorStop(0, '#0f766e');
    gradient.addColorStop(1, '#fde047');
    context.fillStyle = gradient;
    context.fillRect(0, 0, width, height);
    const blob = await new Promise((done) => canvas.toBlob(done, 'image/jpeg', 0.95));
    const transfer = new DataTransfer();
    for (let index = 0; index < count; index += 1) transfer.items.add(new File([blob], `photo-${index + 1}.jpg`, { type: 'image/jpeg' }));
    document.querySelector('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]')
      .dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, { count, width, height });
}

function pasteText(text) {
  return page.evaluate((pasted) => {
    const transfer = new DataTransfer();
    transfer.setData('text/plain', pasted);
    const box = document.querySelector('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]');
    box.focus();
    box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, text);
}

const composerBox = () => page.locator('[data-testid="composer-input"] textarea, textarea[data-testid="composer-input"]').first();

before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'qb-thread-'));
  imageHost = createServer((req, res) => {
    imageHostHits.push(req.url);
    res.writeHead(404).end();
  });
  await new Promise((done) => imageHost.listen(0, '127.0.0.1', done));
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  token = await storedToken(page, localProfileId);
  // Only the application's default model is set: the project names none.
  const answer = await fetch(`${service.endpoint}/config`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
  });
  assert.equal(answer.status, 200);
});

after(async () => {
  await browser?.close();
  await new Promise((done) => imageHost?.close(done));
  if (dir) await rm(dir, { recursive: true, force: true });
});

describe('a thread of a project in Chromium', () => {
  it('writes with mentions and images and sends with Ctrl+Enter; the streamed answer becomes the stored one', async () => {
    await seedThread('thread-write');
    await service.fixture('plan', { projectId: project, specifications: [{ title: 'Session cache' }, { title: 'Search index' }] });
    await openThread('thread-write');
    const box = composerBox();
    await box.waitFor();

    await box.fill('Compare these @se');
    await page.getByRole('option', { name: /Session cache/ }).waitFor();
    await page.getByRole('option', { name: /Session cache/ }).dispatchEvent('mousedown');
    await page.getByTestId('context-chip').filter({ hasText: 'Session cache' }).waitFor();
    assert.equal(await box.inputValue(), 'Compare these ');

    await pasteImages(12, 4000, 3000);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="composer-image"]').length === 10
      && !document.querySelector('[aria-label="Adding the image"]'), null, { timeout: 60_000 });
    assert.equal(await page.getByTestId('composer-image-error').textContent(), 'A message holds up to 10 images.');
    const tooltip = await page.getByTestId('composer-image').first().getAttribute('data-tooltip');
    assert.match(tooltip, /^photo-1\.jpg · 2048×1536 · [\d.]+ (KB|MB) → [\d.]+ (KB|MB)$/);

    // Nine images leave room for a pasted path, which resolves on the service.
    await page.getByRole('button', { name: 'Remove photo-10.jpg' }).click();
    const png = await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 40;
      canvas.height = 30;
      canvas.getContext('2d').fillRect(0, 0, 40, 30);
      const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
      return [...new Uint8Array(await blob.arrayBuffer())];
    });
    const pngPath = join(dir, 'Screen Shot.PNG');
    await writeFile(pngPath, Buffer.from(png));
    await pasteText(`'${pngPath}'`);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="composer-image"]').length === 10);
    assert.equal(await box.inputValue(), 'Compare these ');

    await box.focus();
    await page.keyboard.press('Control+Enter');
    await page.getByTestId('streamed-answer').or(page.locator('[data-role="assistant"]')).first().waitFor({ timeout: 20_000 });
    await page.locator('[data-role="assistant"]').first().waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => !document.querySelector('[data-testid="streamed-answer"]'));

    const send = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && /research-chat$|research\/chat$/.test(request.path));
    assert.ok(send, 'the message was sent');
    assert.match(send.body.userMessage, /^Compare these\n\nContext:\n- Specification "Session cache" \(id: [^)]+\)$/);
    assert.equal(send.body.images.length, 10);
    const [first] = send.body.images;
    assert.deepEqual(Object.keys(first).sort(), ['data', 'height', 'mimeType', 'name', 'originalBytes', 'source', 'width']);
    assert.deepEqual([first.width, first.height, first.mimeType, first.source], [2048, 1536, 'image/jpeg', 'paste']);
    assert.equal(send.body.images.at(-1).source, 'path');
    assert.equal(await page.getByTestId('message-image').count(), 10);
  });

  it('keeps the effort chosen in its menu with the thread: sent with the message and checked again when the thread reopens', async () => {
    await seedThread('thread-effort-kept');
    const chooseEffort = async (label) => {
      const box = composerBox();
      await box.waitFor();
      await box.fill('/effort');
      await page.getByRole('option', { name: /\/effort/ }).waitFor();
      await box.press('Enter');
      const item = page.getByRole('menuitemcheckbox', { name: new RegExp(`^${label}`) });
      await item.waitFor();
      return item;
    };
    await openThread('thread-effort-kept');
    await (await chooseEffort('High')).click();
    await composerBox().fill('Think this through');
    await composerBox().press('Control+Enter');
    await page.locator('[data-role="assistant"]').first().waitFor({ timeout: 20_000 });
    const send = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.body?.userMessage === 'Think this through');
    assert.equal(send?.body.effort, 'high');

    await openThread('thread-effort-kept');
    await page.locator('[data-role="assistant"]').first().waitFor();
    const high = await chooseEffort('High');
    assert.equal(await high.getAttribute('aria-checked'), 'true');
    assert.equal(await page.getByRole('menuitemcheckbox', { name: /^Medium/ }).getAttribute('aria-checked'), 'false');
    await page.keyboard.press('Escape');
  });

  it('keeps a hostile message inert', async () => {
    const hostile = [
      'Look <script>window.__ran = 1</script>',
      `<img src="http://127.0.0.1:${imageHost.address().port}/onerror.png" onerror="window.__ran = 2">`,
      `![pixel](http://127.0.0.1:${imageHost.address().port}/pixel.png)`,
      '[click me](javascript:window.__ran=3)',
      '<iframe src="javascript:window.__ran=4"></iframe>',
    ].join('\n\n');
    await seedThread('thread-hostile', [{ id: 'h1', role: 'assistant', content: hostile, timestamp: new Date().toISOString() }]);
    let dialogs = 0;
    page.on('dialog', (dialog) => { dialogs += 1; void dialog.dismiss(); });
    await openThread('thread-hostile');
    const card = page.locator('[data-message-id="h1"]');
    await card.waitFor();
    await card.getByRole('link', { name: 'click me' }).or(card.getByText('click me')).first().click();
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(dialogs, 0);
    assert.equal(await card.locator('script, iframe, img').count(), 0);
    assert.equal(await card.getByRole('link', { name: 'pixel' }).getAttribute('rel'), 'noopener noreferrer');
    assert.deepEqual(imageHostHits, []);
  });

  it('opens a message’s actions on the first click or key press, and its choices reach the thread', async () => {
    const now = Date.now();
    await seedThread('thread-actions', [
      { id: 'act-u1', role: 'user', content: 'First question', timestamp: new Date(now - 2000).toISOString() },
      { id: 'act-a1', role: 'assistant', content: 'First answer', timestamp: new Date(now - 1000).toISOString() },
    ]);
    await openThread('thread-actions');
    const question = page.locator('[data-message-id="act-u1"]');
    await question.getByRole('button', { name: 'Message actions' }).click();
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    await question.getByRole('textbox', { name: 'Edit the message' }).waitFor();
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.getByRole('textbox', { name: 'Edit the message' }).waitFor({ state: 'detached' });

    const answer = page.locator('[data-message-id="act-a1"]');
    await answer.getByRole('button', { name: 'Message actions' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Delete' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[role=menu]') !== null), true, 'the open menu has the focus');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await answer.waitFor({ state: 'detached' });
    const removed = (await answeredRequests(service)).find((request) => request.method === 'DELETE' && request.path.includes('/messages/act-a1/'));
    assert.ok(removed, 'the deletion reached the service');
    assert.equal(await question.count(), 1);
  });

  it('keeps the first visible message in place while older messages load above it', async () => {
    await seedThread('thread-long');
    await service.fixture('thread-messages', { sessionId: 'thread-long', count: 600 });
    await openThread('thread-long');
    const list = page.getByTestId('thread-messages');
    await page.locator('[data-message-id="thread-long-m00599"]').waitFor();
    for (let round = 0; round < 3; round += 1) {
      // Each older page answers late, so the view is read while it is on its way.
      await service.fixture('delay', { method: 'GET', path: '/api/v1/chat/sessions/thread-long/messages*', ms: 600 });
      const before = await page.evaluate(async () => {
        const view = document.querySelector('[data-testid="thread-messages"]');
        view.scrollTop = 0;
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const top = view.getBoundingClientRect().top;
        const first = [...view.querySelectorAll('[data-message-id]')].find((card) => card.getBoundingClientRect().bottom > top + 80);
        return { id: first.dataset.messageId, offset: first.getBoundingClientRect().top - top };
      });
      await page.waitForFunction((id) => {
        const view = document.querySelector('[data-testid="thread-messages"]');
        const card = view.querySelector(`[data-message-id="${id}"]`);
        return card && view.scrollTop > 200;
      }, before.id, { timeout: 10_000 });
      await page.waitForTimeout(300);
      const offset = await page.evaluate((id) => {
        const view = document.querySelector('[data-testid="thread-messages"]');
        return view.querySelector(`[data-message-id="${id}"]`).getBoundingClientRect().top - view.getBoundingClientRect().top;
      }, before.id);
      assert.ok(Math.abs(offset - before.offset) <= 2, `message ${before.id} moved from ${before.offset} to ${offset}`);
    }
    assert.ok(await list.locator('[data-message-id]').count() < 80, 'only rows near the view are in the page');
  });

  it('creates a proposed specification and says so in the message', async () => {
    await seedThread('thread-proposal', [{
      id: 'p1',
      role: 'assistant',
      content: 'Here is a specification for the cache.',
      timestamp: new Date().toISOString(),
      attachments: [{
        kind: 'research-suggestions',
        target: { kind: 'project', id: project },
        suggestions: { specification: { kind: 'feature', title: 'Cache eviction', description: 'Evict by age', content: { objectives: ['Bound memory'] } } },
      }],
    }]);
    await openThread('thread-proposal');
    await page.getByRole('button', { name: 'Create specification' }).click();
    await page.getByText('Specification "Cache eviction" was created.').waitFor();
    const created = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.path.endsWith(`/projects/${project}/specifications`));
    assert.equal(created.body.title, 'Cache eviction');
    assert.equal(created.body.status, 'draft');
    assert.deepEqual(created.body.content.objectives, ['Bound memory']);
  });

  it('creates a proposed project and opens its ideas', async () => {
    await seedThread('thread-project', [{
      id: 'c1',
      role: 'assistant',
      content: 'This repository could be its own project.',
      timestamp: new Date().toISOString(),
      attachments: [{ kind: 'research-create-project', suggestion: { name: 'Shop', description: 'Sells things', technologies: ['vue', 'ts'] } }],
    }]);
    await openThread('thread-project');
    await page.getByTestId('project-proposal').waitFor();
    await page.getByRole('button', { name: 'Create project' }).click();
    await page.waitForURL(/\/v2\/projects\/[^/]+\/ideas$/, { timeout: 15_000 });
    const created = (await answeredRequests(service)).findLast((request) => request.method === 'POST' && request.path === '/api/v1/projects');
    assert.deepEqual(
      [created.body.name, created.body.purpose, created.body.technologies, created.body.sessionId, created.body.sourceMessageId],
      ['Shop', 'Sells things', ['vue', 'ts'], 'thread-project', 'c1'],
    );
  });

  it('opens a note file named by thread:open in the viewer', async () => {
    await seedThread('thread-note');
    await service.fixture('note-file', {
      projectId: project, noteId: 'note-1', fileName: 'notes.txt', contentType: 'text/plain',
      data: Buffer.from('<b>plain text, not markup</b>').toString('base64'),
    });
    await openThread('thread-note');
    await page.waitForTimeout(500);
    await service.fixture('emit', {
      type: 'thread:open', userId: user, scope: { sessionId: 'thread-note', projectId: project },
      data: { sessionId: 'thread-note', projectId: project, target: { type: 'note-file', noteId: 'note-1', fileName: 'notes.txt', contentType: 'text/plain' } },
    });
    const viewer = page.getByTestId('note-file-viewer');
    await viewer.locator('pre').waitFor();
    assert.equal(await viewer.locator('pre').textContent(), '<b>plain text, not markup</b>');
    assert.equal(await viewer.locator('b').count(), 0);
  });
});
