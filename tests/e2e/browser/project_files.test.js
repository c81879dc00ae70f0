import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signInAsNewUser } from './harness/interface.js';
import { keepScreenshots } from './harness/screenshots.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The project files pages in Chromium: a folder path lists, a markup file shows literally in both
// modes, a picture fits and shows at actual size, a file's own address opens directly, and a
// vanished path shows the service's sentence.
const { server, service } = servedInterfaceAndService({ resetEach: false });
const project = 'project-demo-personal';
const filesPath = `/projects/${project}/files`;
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const markup = '<img src=x onerror="document.title=\'pwned\'"><b>bold</b>\n<script>document.title="pwned"</script>\n';

let browser;
let page;

before(async () => {
  await new Promise((resolve) => { const wait = () => (service.endpoint ? resolve() : setTimeout(wait, 50)); wait(); });
  await service.fixture('files', {
    projectId: project,
    entries: [
      { path: 'src/main.ts', text: 'export const answer: number = 42\n' },
      { path: 'src/page.html', text: markup },
      { path: 'logo.png', base64: png },
      { path: 'talk.wav', base64: 'UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgAZGF0YQAAAAA=' },
      { path: 'README.md', text: '# Personal demo\n' },
      { path: '.env', text: 'KEY=value\n' },
    ],
  });
  ({ browser, page } = await signInAsNewUser(server, service, { path: filesPath }));
});

after(async () => {
  await browser?.close();
});

const entry = (name) => page.getByTestId('files-entry').filter({ hasText: name });

describe('the project files pages', () => {
  it('lists the root and a folder path that has no extension', async () => {
    await page.goto(`${server.origin}${filesPath}`);
    await entry('README.md').waitFor();
    assert.equal(await page.title(), 'Project Files - Quorbital');
    await page.getByText('Select a file to preview its contents.').waitFor();
    await keepScreenshots(page, 'project-files', 'root');
    await entry('src').click();
    await page.waitForURL(`${server.origin}${filesPath}/src`);
    await entry('main.ts').waitFor();
    await page.getByTestId('files-breadcrumb').getByRole('button', { name: 'src' }).waitFor();
    assert.equal(await page.getByTestId('files-error').count(), 0);
  });

  it('shows a markup file literally in Preview and Raw', async () => {
    await page.goto(`${server.origin}${filesPath}/src`);
    await entry('page.html').click();
    await page.waitForURL(`${server.origin}${filesPath}/src/page.html`);
    const highlighted = page.getByTestId('files-highlighted');
    await highlighted.waitFor();
    assert.equal((await highlighted.textContent()).trim(), markup.trim());
    assert.equal(await highlighted.locator('img, b, script').count(), 0);
    await keepScreenshots(page, 'project-files', 'markup');
    await page.getByRole('button', { name: 'Raw' }).click();
    assert.equal((await page.getByTestId('files-raw').textContent()).trim(), markup.trim());
    assert.notEqual(await page.title(), 'pwned');
    assert.match(await page.locator('[data-testid=files-entry][aria-current=true]').textContent(), /page\.html/);
  });

  it('opens a file\'s own address directly, as a reload or a shared link does', async () => {
    await page.goto(`${server.origin}${filesPath}/src/main.ts`);
    const highlighted = page.getByTestId('files-highlighted');
    await highlighted.waitFor();
    assert.equal((await highlighted.textContent()).trim(), 'export const answer: number = 42');
    assert.match(await page.locator('[data-testid=files-entry][aria-current=true]').textContent(), /main\.ts/);
  });

  it('fits a picture, shows it at actual size, and reads .env as text', async () => {
    await page.goto(`${server.origin}${filesPath}`);
    await entry('logo.png').click();
    const image = page.getByTestId('files-image');
    await image.waitFor();
    assert.equal(await image.getAttribute('data-fit'), 'fit');
    assert.match(await image.getAttribute('src'), /^blob:/);
    await page.getByRole('button', { name: 'Actual size' }).click();
    assert.equal(await image.getAttribute('data-fit'), 'actual');
    await keepScreenshots(page, 'project-files', 'image');
    await entry('.env').click();
    await page.getByTestId('files-highlighted').filter({ hasText: 'KEY=value' }).waitFor();
  });

  it('shows the service sentence for a vanished file', async () => {
    await page.goto(`${server.origin}${filesPath}/gone`);
    await page.getByTestId('files-error').filter({ hasText: 'The requested path does not exist' }).waitFor();
  });

  it('draws a folder of thousands of entries on a few rows and reaches its last one by scrolling', async () => {
    await service.fixture('many-files', { projectId: project, folder: 'many', count: 5000 });
    await page.goto(`${server.origin}${filesPath}/many`);
    await entry('file-000000.txt').waitFor();
    assert.ok((await page.getByTestId('files-entry').count()) <= 200);
    await page.getByTestId('files-entries').locator('.overflow-y-auto').evaluate((element) => { element.scrollTop = element.scrollHeight; });
    await entry('file-004999.txt').waitFor();
    assert.ok((await page.getByTestId('files-entry').count()) <= 200);
  });

  it('plays a sound with the browser controls, loading only its metadata first', async () => {
    await page.goto(`${server.origin}${filesPath}`);
    await entry('talk.wav').click();
    const audio = page.getByTestId('files-preview').locator('audio');
    await audio.waitFor();
    assert.match(await audio.getAttribute('src'), /^blob:/);
    assert.equal(await audio.getAttribute('preload'), 'metadata');
    await page.getByRole('button', { name: 'Download file' }).waitFor();
  });
});
