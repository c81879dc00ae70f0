import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startReferenceService } from './harness/devservice.js';
import { answeredRequests, assertBuiltInterface, signInAsNewUser, webDist } from './harness/interface.js';
import { serveStaticDirectory } from './harness/static_server.js';

const secondProfileId = '5b7e2c10-3d4f-4a6b-9c8d-7e6f5a4b3c2d';

let server;
let serviceA;
let serviceB;
before(async () => {
  assertBuiltInterface();
  server = await serveStaticDirectory(webDist);
  [serviceA, serviceB] = await Promise.all([startReferenceService(), startReferenceService()]);
});
after(async () => {
  await Promise.all([serviceA?.stop(), serviceB?.stop()]);
  await server?.close();
});
beforeEach(() => Promise.all([serviceA.reset(), serviceB.reset()]));

// The user's own records, which the search of their personal scope finds.
const personalSearch = (service, records) => service.fixture('search', { userId: 'user-demo', ...records });

// Adds a second, signed-in service to the interface of `page` and reloads it.
async function addSecondService(page) {
  const { token } = await serviceB.fixture('session', { action: 'issue' });
  await page.evaluate(({ id, endpoint, token: sessionToken }) => {
    const key = 'quorbital-service-profiles-v1';
    const registry = JSON.parse(window.localStorage.getItem(key));
    registry.profiles.push({ id, name: 'Team service', kind: 'remote', remoteType: 'personal', endpoint });
    window.localStorage.setItem(key, JSON.stringify(registry));
    window.localStorage.setItem(`quorbital-service-session-token:${id}`, sessionToken);
  }, { id: secondProfileId, endpoint: serviceB.endpoint, token });
  await page.reload();
  await page.getByTestId('notification-bell').waitFor();
}

async function openPalette(page) {
  await page.keyboard.press('Control+k');
  const palette = page.getByTestId('command-palette');
  await palette.waitFor();
  return palette;
}

const groupLabels = (page) => page.getByTestId('palette-group').allTextContents();

describe('the command palette', () => {
  it('opens with Control+K; ">" lists only actions and "?" only the shortcuts', async () => {
    const { browser, page } = await signInAsNewUser(server, serviceA, { path: '/projects' });
    try {
      const palette = await openPalette(page);
      const input = palette.locator('input');
      await input.fill('> project');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="palette-group"]').length === 1);
      assert.deepEqual(await groupLabels(page), ['Actions']);
      const actions = await page.getByTestId('palette-item-actions').allTextContents();
      assert.ok(actions.some((text) => text.includes('Restore a project from a backup')), actions.join('|'));
      await input.fill('?');
      await page.getByText('New line in a message').waitFor();
      assert.deepEqual(await groupLabels(page), ['Shortcuts']);
      await page.keyboard.press('Escape');
      await palette.waitFor({ state: 'detached' });
      await openPalette(page);
      assert.equal(await page.getByTestId('command-palette').locator('input').inputValue(), '');
    } finally {
      await browser.close();
    }
  });

  it('names a second service whose search fails under "Not searched" and shows the first one\'s hits', async () => {
    await personalSearch(serviceA, { tasks: [{ id: 'step-a', title: 'Fix login form', projectId: 'project-demo-personal', projectName: 'My project', status: 'in_progress' }] });
    await serviceB.fixture('fail', { method: 'GET', path: '/api/v1/activity/search', status: 500, count: 20 });
    const { browser, page } = await signInAsNewUser(server, serviceA, { path: '/projects' });
    try {
      await addSecondService(page);
      const palette = await openPalette(page);
      await palette.locator('input').fill('login');
      await page.getByTestId('palette-not-searched').waitFor({ timeout: 15_000 });
      assert.equal((await page.getByTestId('palette-not-searched').textContent()).trim(), 'Not searched: Team service');
      const steps = await page.getByTestId('palette-item-steps').allTextContents();
      assert.equal(steps.length, 1);
      assert.match(steps[0], /Fix login form/);
      assert.match(steps[0], /My project · step · in progress · Demo service/);
    } finally {
      await browser.close();
    }
  });

  it('switches to the other service before opening its step', async () => {
    await personalSearch(serviceB, { tasks: [{ id: 'step-b', title: 'Deploy release', projectId: 'project-demo-personal', projectName: 'Their project', status: 'todo' }] });
    const { browser, page } = await signInAsNewUser(server, serviceA, { path: '/projects' });
    try {
      await addSecondService(page);
      const palette = await openPalette(page);
      await palette.locator('input').fill('deploy');
      const step = page.getByTestId('palette-item-steps').filter({ hasText: 'Deploy release' });
      await step.waitFor({ timeout: 15_000 });
      await step.click();
      await page.waitForURL((url) => url.pathname === '/v2/projects/project-demo-personal/steps/step-b', { timeout: 15_000 });
      const active = await page.evaluate(() => JSON.parse(window.localStorage.getItem('quorbital-service-profiles-v1')).activeProfileId);
      assert.equal(active, secondProfileId);
      const searches = (await answeredRequests(serviceB)).filter((entry) => entry.path === '/api/v1/activity/search');
      assert.deepEqual(searches.at(-1).query, { q: 'deploy' });
    } finally {
      await browser.close();
    }
  });

  it('stays on the current service and page when switching to the other one fails', async () => {
    await personalSearch(serviceB, { tasks: [{ id: 'step-b', title: 'Deploy release', projectId: 'project-demo-personal', projectName: 'Their project', status: 'todo' }] });
    const { browser, page } = await signInAsNewUser(server, serviceA, { path: '/projects' });
    try {
      await addSecondService(page);
      const palette = await openPalette(page);
      await palette.locator('input').fill('deploy');
      const step = page.getByTestId('palette-item-steps').filter({ hasText: 'Deploy release' });
      await step.waitFor({ timeout: 15_000 });
      await serviceB.fixture('fail', { method: 'GET', path: '/api/v1/auth/session', status: 503, count: 50 });
      await step.click();
      await page.locator('[data-slot="title"]', { hasText: 'Unable to switch service' }).waitFor({ timeout: 15_000 });
      assert.equal(new URL(page.url()).pathname, '/projects');
      const active = await page.evaluate(() => JSON.parse(window.localStorage.getItem('quorbital-service-profiles-v1')).activeProfileId);
      assert.notEqual(active, secondProfileId);
    } finally {
      await browser.close();
    }
  });
});

describe('the settings modal', () => {
  it('opens with Control+comma in Russian, follows section links and closes on a link elsewhere', async () => {
    const { browser, page } = await signInAsNewUser(server, serviceA, { path: '/projects', locale: 'ru-RU' });
    try {
      await page.getByText('Проекты').first().waitFor();
      await page.keyboard.press('Control+Comma');
      const modal = page.getByRole('dialog', { name: 'Настройки' });
      await modal.waitFor();
      assert.equal(await modal.getByTestId('settings-section-general').getAttribute('aria-current'), 'page');
      await modal.getByTestId('settings-section-execution').click();
      await page.waitForFunction(() => document.querySelector('[data-testid="settings-section-execution"]')?.getAttribute('aria-current') === 'page');
      assert.equal(new URL(page.url()).pathname, '/projects');
      await page.waitForFunction(() => document.title === 'Выполнение агентами - Quorbital');
      await modal.getByRole('textbox', { name: 'Поиск в настройках' }).fill('docker');
      assert.deepEqual(await modal.locator('[data-settings-link]').allTextContents(), ['Выполнение агентами']);
      // Going anywhere else hides the modal; showing it again keeps its page.
      await page.keyboard.press('Control+Comma');
      await modal.waitFor({ state: 'detached' });
      await page.keyboard.press('Control+Comma');
      await modal.waitFor();
      assert.equal(await modal.getByTestId('settings-section-execution').getAttribute('aria-current'), 'page');
      const palette = await openPalette(page);
      await palette.locator('input').fill('Главная');
      await page.getByTestId('palette-item-places').filter({ hasText: 'Главная' }).click();
      await page.waitForURL((url) => url.pathname === '/');
      await modal.waitFor({ state: 'detached' });
    } finally {
      await browser.close();
    }
  });

  it('moves through the sections with the keys and opens the first match with Enter', async () => {
    const { browser, page } = await signInAsNewUser(server, serviceA, { path: '/settings/appearance' });
    try {
      const search = page.getByRole('textbox', { name: 'Search settings' });
      await search.waitFor();
      const focusedSection = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName);
      await search.focus();
      await page.keyboard.press('ArrowDown');
      assert.equal(await focusedSection(), 'settings-section-appearance');
      await page.keyboard.press('End');
      assert.equal(await focusedSection(), 'settings-section-about');
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowUp');
      assert.equal(await focusedSection(), 'INPUT');
      await search.fill('zzz');
      await page.getByText('Nothing found.').waitFor();
      await page.keyboard.press('Enter');
      assert.equal(new URL(page.url()).pathname, '/settings/appearance');
      await search.fill('docker');
      await page.keyboard.press('Enter');
      await page.waitForURL((url) => url.pathname === '/settings/execution');
      assert.equal(await page.getByTestId('settings-section-execution').getAttribute('aria-current'), 'page');
    } finally {
      await browser.close();
    }
  });
});
