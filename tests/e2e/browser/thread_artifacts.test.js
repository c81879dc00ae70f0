import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser, storedToken } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// Files MCP tools made in a thread, in Chromium, tried as a new user would: the tiles under the
// call, the viewer with its gallery and arrow keys, saving into the project, a note, a download,
// a preview fetched on request, and hostile names and contents that never become markup here.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const user = 'user-demo';
const thread = 'thread-artifacts';

// Small PNGs of different colours, so that each thumbnail is its own image.
const pixels = [
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9GtQAAAABJRU5ErkJggg==',
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4/x8AAwIB/6fbXnEAAAAASUVORK5CYII=',
];
const hostileName = '<img src=x onerror="window.__pwned=1">.png';
const pageBeforeHead = `<script>fetch('${'SERVICE'}/api/v1/page-leak-before-head').catch(() => {}); new Image().src = '${'SERVICE'}/api/v1/page-leak-image';</script>
<html><head><title>Chart</title></head><body><h1 id="title">Chart page</h1>
<script>try { parent.document.title = 'PWNED' } catch {} ; fetch('${'SERVICE'}/api/v1/page-leak-after').catch(() => {});</script></body></html>`;

const images = Array.from({ length: 6 }, (_, index) => ({
  id: `art-img-${index + 1}`, name: index === 0 ? hostileName : `chart-${index + 1}.png`, kind: 'image', mimeType: 'image/png',
  width: 1, height: 1, contentBase64: pixels[index % pixels.length],
  call: { serverName: 'painter', tool: 'paint', arguments: { prompt: `chart number ${index + 1}`, steps: 20 }, durationMs: 1530 },
  madeAt: '2026-12-27T09:30:00.000Z',
}));
const others = [
  { id: 'art-page', name: 'chart.html', kind: 'page', mimeType: 'text/html', content: '', call: { serverName: 'painter', tool: 'page' } },
  { id: 'art-md', name: 'notes.md', kind: 'text', mimeType: 'text/markdown', content: '# Notes\n\n<img src=x onerror="window.__pwned=2"><script>window.__pwned=3</script>**kept**' },
  { id: 'art-json', name: 'data.json', kind: 'text', mimeType: 'application/json', content: '{"html":"<b>bold</b>","n":1}' },
  { id: 'art-csv', name: 'table.csv', kind: 'text', mimeType: 'text/csv', content: 'name,quote\nA,"a ""b"""\nB,"<i>x</i>"' },
  { id: 'art-fake-pdf', name: 'report.pdf', kind: 'pdf', mimeType: 'text/html', content: '<script>parent.__pwned = 5</script>' },
  { id: 'art-far', name: 'far.png', kind: 'image', state: 'remote', mimeType: 'image/png', origin: { type: 'https://cdn.example.test', ref: 'https://cdn.example.test/far.png' }, remoteContentBase64: pixels[1] },
  { id: 'art-lost', name: 'secret.key', kind: 'other', state: 'unread', reason: 'protected', message: 'The file is protected.', origin: { type: 'path', ref: '/home/demo/secret.key' } },
];
const artifactRecords = (list) => list.map(({ content, contentBase64, remoteContentBase64, ...record }) => ({ state: 'kept', ...record }));

let browser;
let page;
let token;

async function openThread() {
  await page.goto(`${server.origin}/projects/${project}/threads/${thread}`);
  await page.getByTestId('research-dialog').waitFor();
  await page.getByTestId('artifact-tiles').first().waitFor();
}

const viewer = () => page.getByTestId('artifact-viewer');
const position = () => page.getByTestId('artifact-position').textContent();

before(async () => {
  ({ browser, page } = await signInAsNewUser(server, service, { path: '/projects' }));
  await page.bringToFront();
  token = await storedToken(page, localProfileId);
  const call = (method, path, body) => fetch(`${service.endpoint}${path}`, {
    method, headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` }, body: JSON.stringify(body),
  });
  assert.equal((await call('POST', '/config', [{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }])).status, 200);
  assert.equal((await call('POST', '/knowledge', { projectId: project, title: 'Chart drafts', content: '', kind: 'note', fields: {}, source: 'manual' })).status, 201);
  await service.fixture('seed', {
    threads: [{
      id: thread, projectId: project, ownerId: user, title: 'Charts', messages: [],
      researchEvents: [{
        type: 'tool_call.completed',
        metadata: {
          toolCallId: 'call-paint', toolName: 'mcp__painter__paint', arguments: { prompt: 'charts' }, output: 'ok',
          mcp: { serverName: 'painter', tool: 'paint', status: 'success', durationMs: 1530, artifacts: artifactRecords([...images, ...others]) },
        },
      }],
    }],
  });
  await service.fixture('seed', {
    threads: [{
      id: 'thread-images', projectId: project, ownerId: user, title: 'Images',
      messages: [{ id: 'msg-shot', role: 'user', content: 'Here is the screen', attachments: [{ kind: 'research-image', id: 'img-shot', fileName: 'screen.png', bytes: 71, originalBytes: 3145728, width: 1, height: 1 }] }],
      researchEvents: [{
        type: 'tool_call.completed',
        metadata: {
          toolCallId: 'call-plot', toolName: 'mcp__plotter__plot', arguments: {}, output: 'ok',
          mcp: { serverName: 'plotter', tool: 'plot', status: 'success', durationMs: 400, images: [{ id: 'img-plot', fileName: 'plot.png', mimeType: 'image/png', bytes: 71 }] },
        },
      }],
    }],
  });
  for (const imageId of ['img-shot', 'img-plot']) {
    await service.fixture('tool-image', { sessionId: 'thread-images', imageId, mimeType: 'image/png', contentBase64: pixels[2] });
  }
  others[0].content = pageBeforeHead.replaceAll('SERVICE', service.origin);
  await service.fixture('artifacts', { sessionId: thread, artifacts: [...images, ...others] });
});

after(async () => {
  await browser?.close();
});

describe('a thread\'s artifacts', () => {
  it('tiles 4 of 6 images with "+2", opens the fifth, moves with the arrows (not while typing) and saves into the project', async () => {
    await openThread();
    const tiles = page.getByTestId('artifact-tiles').first();
    assert.equal(await tiles.getByTestId('artifact-thumbnail').count(), 4);
    assert.equal(await tiles.getByTestId('artifact-more').textContent(), '+2');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="artifact-thumbnail"] img')].length === 4);
    await keepScreenshots(page, 'artifacts', 'tiles');

    await tiles.getByTestId('artifact-more').click();
    await viewer().waitFor();
    await page.getByTestId('artifact-image').waitFor();
    assert.equal(await position(), '5 of 7 made in this thread · ← → to move');
    const details = await page.getByTestId('artifact-details').textContent();
    assert.match(details, /Made bypainter · paint/);
    assert.match(details, /took 1\.5 s/);
    assert.match(details, /prompt: chart number 5 steps: 20/);
    await keepScreenshots(page, 'artifacts', 'viewer');

    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.querySelector('[data-testid="artifact-position"]')?.textContent.startsWith('6 of 7'));
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.querySelector('[data-testid="artifact-position"]')?.textContent.startsWith('7 of 7'));
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(() => document.querySelector('[data-testid="artifact-position"]')?.textContent.startsWith('5 of 7'));

    await page.getByTestId('artifact-save').click();
    const field = page.getByTestId('artifact-save-path');
    assert.equal(await field.inputValue(), 'assets/chart-5.png');
    await field.press('ArrowLeft');
    assert.match(await position(), /^5 of 7/, 'the arrows move the caret in a field, not the gallery');
    await field.fill('assets/charts/five.png');
    await field.press('Enter');
    await page.getByTestId('artifact-saved').waitFor();
    assert.equal(await page.getByTestId('artifact-saved').textContent(), 'Saved · assets/charts/five.png');
    const saved = (await (await fetch(`${service.origin}/__fixture/saved-files`)).json()).files;
    assert.deepEqual(saved.map((file) => [file.path, file.source.artifactId]), [['assets/charts/five.png', 'art-img-5']]);

    await page.getByTestId('artifact-grid-toggle').click();
    await page.getByRole('button', { name: 'Show chart-2.png' }).click();
    assert.match(await position(), /^2 of 7/);
    await page.keyboard.press('Escape');
    await viewer().waitFor({ state: 'detached' });
  });

  it('adds a file to a note once and downloads it under its own name', async () => {
    await page.getByTestId('artifact-thumbnail').nth(2).click();
    await viewer().waitFor();
    await page.getByTestId('artifact-add-to-note').click();
    await page.getByTestId('artifact-note-choice').filter({ hasText: 'Chart drafts' }).click();
    await page.locator('[data-slot="title"]', { hasText: 'Added to Chart drafts' }).waitFor();
    await page.getByTestId('artifact-add-to-note').click();
    const choice = page.getByTestId('artifact-note-choice').filter({ hasText: 'Chart drafts' });
    await choice.getByText('has it').waitFor();
    assert.match(await choice.textContent(), /1 file/);
    await choice.click();
    await page.locator('[data-slot="title"]', { hasText: 'Already in Chart drafts' }).waitFor();

    await page.evaluate(() => {
      window.__saved = [];
      window.showSaveFilePicker = async ({ suggestedName }) => ({
        createWritable: async () => ({ write: async (blob) => { window.__saved.push([suggestedName, blob.size]); }, close: async () => {} }),
      });
    });
    await page.getByTestId('artifact-download').click();
    await page.waitForFunction(() => window.__saved.length === 1);
    const [[name, bytes]] = await page.evaluate(() => window.__saved);
    assert.deepEqual([name, bytes > 0], ['chart-3.png', true]);
    await page.keyboard.press('Escape');
    await viewer().waitFor({ state: 'detached' });
  });

  it('fetches a remote file only when asked, and shows an unreadable one with its path', async () => {
    const remote = page.getByTestId('artifact-remote');
    assert.match(await remote.textContent(), /cdn\.example\.test · far\.png.*nothing is fetched until you ask/);
    const requests = await answeredRequests(service);
    assert.ok(!requests.some((entry) => entry.path.endsWith('/artifacts/art-far')), 'nothing was fetched before asking');
    await remote.getByRole('button', { name: 'Load preview' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="artifact-thumbnail"]').length === 4 && !document.querySelector('[data-testid="artifact-remote"]'));
    const unread = page.getByTestId('artifact-unread');
    assert.match(await unread.textContent(), /\/home\/demo\/secret\.key.*The file is protected\..*Copy path/);
    assert.equal(await unread.getByRole('button', { name: /Show in/ }).count(), 0, 'no revealing outside the desktop shell');
  });

  it('shows texts as text and a page only in a sandbox whose script, even before its head, never reaches the service', async () => {
    await fetch(`${service.origin}/__fixture/requests`, { method: 'DELETE' });
    await page.getByTestId('artifact-file').filter({ hasText: 'chart.html' }).click();
    const frame = page.getByTestId('artifact-page');
    await frame.waitFor();
    assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts');
    assert.equal(await frame.getAttribute('referrerpolicy'), 'no-referrer');
    assert.match(await frame.getAttribute('srcdoc'), /^<meta http-equiv="Content-Security-Policy" content="default-src 'none';/);
    await page.frameLocator('[data-testid="artifact-page"]').locator('#title').waitFor();
    await page.getByText('Sandboxed: scripts run, no network, no access to the app').waitFor();
    await keepScreenshots(page, 'artifacts', 'page');
    await page.getByTestId('artifact-source-toggle').click();
    assert.match(await page.getByTestId('artifact-source').textContent(), /^<script>fetch\(/);
    await page.waitForTimeout(500);
    const leaks = (await answeredRequests(service)).filter((entry) => entry.path.includes('page-leak'));
    assert.deepEqual(leaks, [], 'the page reached the service');
    assert.notEqual(await page.title(), 'PWNED');

    await page.getByTestId('artifact-file').filter({ hasText: 'notes.md' }).click();
    await page.getByTestId('artifact-text').getByText('Notes').first().waitFor();
    await page.getByTestId('artifact-file').filter({ hasText: 'data.json' }).click();
    await page.getByTestId('artifact-code').waitFor();
    assert.equal(await page.getByTestId('artifact-code').textContent(), '{\n  "html": "<b>bold</b>",\n  "n": 1\n}');
    assert.equal(await page.getByTestId('artifact-code').locator('b').count(), 0);
    await page.getByTestId('artifact-file').filter({ hasText: 'table.csv' }).click();
    const table = page.getByTestId('artifact-table');
    await table.waitFor();
    assert.deepEqual(await table.locator('tbody td').allTextContents(), ['A', 'a "b"', 'B', '<i>x</i>']);
    assert.equal(await table.locator('i').count(), 0);
    await keepScreenshots(page, 'artifacts', 'table');
    await page.keyboard.press('Escape');

    await page.getByTestId('artifact-file').filter({ hasText: 'report.pdf' }).click();
    await viewer().waitFor();
    await page.waitForTimeout(500);
    // Once the PDF frame has taken the focus, keys stay in it: the dialog's own button closes it.
    await page.getByRole('dialog').getByRole('button', { name: 'Close' }).click();
    await viewer().waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => window.__pwned), undefined, 'no artifact ran in the app');
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(await page.getByRole('button', { name: `Open ${hostileName}` }).count(), 1, 'the hostile name is shown as text');
  });

  it('reads message and tool images with the session and saves a tool image into the project', async () => {
    await page.goto(`${server.origin}/projects/${project}/threads/thread-images`);
    await page.getByTestId('research-dialog').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="message-image"] img').length === 2);
    const shot = page.getByRole('button', { name: 'Show screen.png' });
    assert.equal(await shot.getAttribute('title'), 'screen.png · 1×1 · 3.0 MB → 71 B');
    await shot.click();
    await page.getByTestId('message-image-large').waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('mcp-tool-image-save').click();
    const field = page.getByTestId('mcp-tool-image-path');
    assert.equal(await field.inputValue(), 'assets/plot.png');
    await field.press('Enter');
    await page.getByTestId('mcp-tool-image-saved').waitFor();
    assert.equal(await page.getByTestId('mcp-tool-image-saved').textContent(), 'Saved · assets/plot.png');
    const saved = (await (await fetch(`${service.origin}/__fixture/saved-files`)).json()).files;
    assert.ok(saved.some((file) => file.path === 'assets/plot.png' && file.source.imageId === 'img-plot'));
    await keepScreenshots(page, 'artifacts', 'images');
  });

  it('opens the file the agent names in the viewer', async () => {
    await openThread();
    await service.fixture('emit', {
      type: 'thread:open', userId: user, scope: { sessionId: thread, projectId: project },
      data: { sessionId: thread, projectId: project, target: { type: 'thread-file', artifactId: 'art-img-6' } },
    });
    await viewer().waitFor();
    assert.match(await position(), /^6 of \d/);
    assert.equal(await page.getByRole('heading', { name: 'chart-6.png' }).count(), 1);
    await page.keyboard.press('Escape');
  });
});
