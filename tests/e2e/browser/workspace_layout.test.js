import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { answeredRequests, localProfileId, signInAsNewUser } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

const personalProject = 'project-demo-personal';
const teamProject = 'project-demo';
const ideasOf = (projectId) => `/v2/projects/${projectId}/ideas`;

async function signedIn(path, options = {}) {
  return signInAsNewUser(server, service, { path, ...options });
}

async function chooseDemoTeam(page) {
  await page.getByTestId('team-scope-menu').click();
  await page.getByRole('menuitem', { name: /Demo team/ }).click();
  await page.waitForURL((url) => url.pathname === '/');
  await page.getByTestId('team-scope-menu').filter({ hasText: 'Demo team' }).waitFor();
}

async function openTeamProject(page) {
  await chooseDemoTeam(page);
  await page.goto(`${server.origin}${ideasOf(teamProject)}`);
  await page.getByTestId('project-switcher').filter({ hasText: 'Demo project' }).waitFor();
}

describe('workspace layout in Chromium', () => {
  it('shows the personal demo project to a new user, and the team\'s project once the demo team is chosen', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      await page.getByTestId('project-switcher').filter({ hasText: 'Personal demo project' }).waitFor();
      assert.equal(await page.getByTestId('team-scope-menu').textContent(), 'Personal');
      await page.getByTestId('project-switcher').click();
      await page.getByRole('menuitem', { name: 'No other projects' }).waitFor();
      await page.keyboard.press('Escape');

      await page.getByTestId('team-scope-menu').click();
      const teamEntry = page.getByRole('menuitem', { name: /Demo team/ });
      assert.match(await teamEntry.textContent(), /owner/);
      await teamEntry.click();
      await page.waitForURL((url) => url.pathname === '/');
      await page.goto(`${server.origin}${ideasOf(teamProject)}`);
      await page.getByTestId('project-switcher').filter({ hasText: 'Demo project' }).waitFor();
      assert.equal((await page.getByTestId('team-scope-menu').textContent()).trim(), 'Demo team');
    } finally {
      await browser.close();
    }
  });

  it('shows the rail, the pinned places, the version and the service figures in the demo project', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      await openTeamProject(page);
      await page.getByTestId('conversations-panel').waitFor();
      await page.getByTestId('conversation-list').getByText('No conversations yet. Start one to brainstorm or plan.').waitFor();
      for (const place of ['ideas', 'plan', 'progress']) await page.getByTestId(`pinned-tab-${place}`).waitFor();
      const liveProject = await page.evaluate(() => JSON.parse(window.localStorage.getItem('quorbital:live-project:v1')));
      assert.deepEqual(liveProject, { id: teamProject, name: 'Demo project' });
      assert.equal(await page.getByTestId('pinned-tab-ideas').getAttribute('aria-current'), 'page');
      assert.match(await page.getByTestId('app-version').textContent(), /^v\d+\.\d+\.\d+/);
      await page.getByTestId('status-ram').filter({ hasText: /RAM\s+\d+(\.\d)? [KMGT]?B \/ \d+(\.\d)? [KMGT]?B/ }).waitFor();
      assert.match(await page.getByTestId('status-load').textContent(), /Load\s+\d+\.\d\d \/ \d+/);
      assert.match(await page.getByTestId('status-service').textContent(), /^\s*ok · \d+m\s*$/);

      await page.getByTestId('status-service').click();
      const quickView = page.getByRole('region', { name: 'Service quick view' });
      await quickView.getByTestId('database-state').filter({ hasText: 'Connected' }).waitFor();
      assert.match(await quickView.textContent(), /Model not configured · embedding/);
      await page.keyboard.press('Escape');

      await page.getByTestId('status-model').click();
      const modelForm = page.getByRole('region', { name: 'Project model settings' }).getByTestId('model-settings-form');
      await modelForm.getByRole('combobox', { name: 'Provider' }).click();
      await page.getByRole('option', { name: 'Local models' }).click();
      await modelForm.getByTestId('model-picker-model').click();
      await page.getByRole('option', { name: /Qwen2.5 Coder 7B/ }).click();
      await modelForm.getByRole('button', { name: 'Save model settings' }).click();
      await page.getByText('Project model settings saved').waitFor();
      await modelForm.waitFor({ state: 'detached' });
      assert.equal((await page.getByTestId('status-model').textContent()).trim(), 'Qwen2.5 Coder 7B');
      await page.reload();
      await page.getByTestId('status-model').filter({ hasText: 'Qwen2.5 Coder 7B' }).waitFor();
    } finally {
      await browser.close();
    }
  });

  it('says plainly when the service health and the database cannot be read', async () => {
    await service.fixture('fail', { method: 'GET', path: '/api/v1/health', status: 503, count: 1000 });
    await service.fixture('fail', { method: 'GET', path: '/api/v1/health/database', status: 500, count: 1000 });
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      await page.getByTestId('status-service').filter({ hasText: 'offline · Unavailable' }).waitFor();
      assert.equal((await page.getByTestId('status-ram').textContent()).trim(), 'RAM Unavailable');
      assert.equal((await page.getByTestId('status-load').textContent()).trim(), 'Load — / —');
      assert.equal((await page.getByTestId('status-model').textContent()).trim(), 'Model not set');
      await page.getByTestId('status-service').click();
      const quickView = page.getByRole('region', { name: 'Service quick view' });
      await quickView.getByText('Service health details are unavailable.').waitFor();
      await quickView.getByTestId('database-state').filter({ hasText: 'Unavailable' }).waitFor();
      assert.doesNotMatch(await quickView.textContent(), /NaN|undefined/);
    } finally {
      await browser.close();
    }
  });

  it('opens an address with an undecodable segment without giving it a tab', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      await page.getByTestId('pinned-tab-ideas').waitFor();
      const failures = [];
      page.on('pageerror', (error) => failures.push(error.message));
      // Inside the interface: a static server refuses to serve such an address at all.
      await page.evaluate((address) => {
        window.history.pushState(window.history.state, '', address);
        window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
      }, `/v2/projects/${personalProject}/notes/%E0%A4%A`);
      await page.waitForURL((url) => url.pathname.endsWith('/notes/%E0%A4%A'));
      await page.getByTestId('workspace-page').waitFor();
      await page.getByTestId('pinned-tab-ideas').waitFor();
      await page.waitForTimeout(500);
      assert.equal(await page.getByTestId('open-tab').count(), 0);
      assert.deepEqual(failures, []);
    } finally {
      await browser.close();
    }
  });

  it('keeps a note and a thread tab through a reload', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      await page.goto(`${server.origin}/v2/projects/${personalProject}/notes/n1`);
      await page.getByTestId('open-tab').filter({ hasText: 'Note' }).waitFor();
      await page.goto(`${server.origin}/projects/${personalProject}/threads/t1`);
      await page.getByTestId('open-tab').filter({ hasText: 'Thread' }).waitFor();
      await page.reload();
      await page.getByTestId('workspace-tabs').waitFor();
      const tabs = page.getByTestId('open-tab');
      await tabs.nth(1).waitFor();
      assert.deepEqual((await tabs.allTextContents()).map((text) => text.trim()), ['Note', 'Thread']);
      assert.equal(await tabs.nth(1).getByRole('link').getAttribute('aria-current'), 'page');
    } finally {
      await browser.close();
    }
  });

  it('lists every open tab in a menu when the strip overflows, scrolls it with the wheel, and shows a preview in italics', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      const tabs = Array.from({ length: 30 }, (_, index) => ({
        key: `note:n${index + 1}`, label: 'Note', icon: 'i-lucide-sticky-note', path: `/v2/projects/${personalProject}/notes/n${index + 1}`,
      }));
      // Stored before the interface's scripts run on the next load, so nothing of this page writes over it.
      await page.addInitScript((value) => {
        if (window.sessionStorage.getItem('tabs-seeded')) return;
        window.sessionStorage.setItem('tabs-seeded', '1');
        window.localStorage.setItem('quorbital:workspace:v1', JSON.stringify(value));
      }, { leftPanel: 'threads', tabs: { [`${localProfileId}:${personalProject}`]: tabs } });
      await page.goto(`${server.origin}/v2/projects/${personalProject}/notes/p1?preview=1`);
      const menu = page.getByRole('button', { name: 'All open tabs (31)' });
      await menu.waitFor();
      const preview = page.getByTestId('open-tab').last().getByRole('link');
      assert.equal(await preview.evaluate((link) => getComputedStyle(link).fontStyle), 'italic');
      const strip = page.getByTestId('open-tab').first().locator('..');
      await strip.hover();
      await page.mouse.wheel(0, 400);
      await page.waitForFunction(() => document.querySelector('[data-testid=open-tab]').parentElement.scrollLeft > 0);
      await menu.click();
      assert.equal(await page.getByRole('menuitem').count(), 31);
    } finally {
      await browser.close();
    }
  });

  it('asks before deleting a conversation, showing a title with markup as text', async () => {
    const title = '<b>x</b>';
    const { threads: [threadId] } = await service.fixture('seed', { threads: [{ projectId: personalProject, title }] });
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      const row = page.getByTestId('conversation-row').filter({ hasText: title });
      await row.waitFor();
      await row.getByRole('button', { name: `Actions for ${title}` }).click();
      await page.getByRole('menuitem', { name: 'Delete conversation' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText(`Delete “${title}”?`).waitFor();
      assert.equal(await dialog.locator('b').count(), 0);
      await dialog.getByText('Its messages, images and the files its tools made are removed for good. Runs it started stay in Runs.').waitFor();
      await dialog.getByRole('button', { name: 'Delete conversation' }).click();
      await row.waitFor({ state: 'detached' });
      const deletions = (await answeredRequests(service)).filter((entry) => entry.method === 'DELETE');
      assert.deepEqual(deletions.map((entry) => [entry.path, entry.status]), [[`/api/v1/chat/sessions/${threadId}`, 200]]);
    } finally {
      await browser.close();
    }
  });

  it('keeps the conversation row when the deletion fails, and says so', async () => {
    await service.fixture('seed', { threads: [{ projectId: personalProject, title: 'Kept' }] });
    await service.fixture('fail', { method: 'DELETE', path: '/api/v1/chat/sessions/*', status: 500, body: { error: 'Disk full' } });
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      const row = page.getByTestId('conversation-row').filter({ hasText: 'Kept' });
      await row.getByRole('button', { name: 'Actions for Kept' }).click();
      await page.getByRole('menuitem', { name: 'Delete conversation' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Delete conversation' }).click();
      await page.getByText('The conversation was not deleted').waitFor();
      await row.waitFor();
    } finally {
      await browser.close();
    }
  });

  it('closes the left panel when the right one opens in a window 1000 px wide', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject), { viewport: { width: 1000, height: 800 } });
    try {
      await page.getByTestId('conversations-panel').waitFor();
      await page.getByTestId('strip-assistant').click();
      await page.getByTestId('conversations-panel').waitFor({ state: 'detached' });
      assert.equal(await page.getByTestId('strip-assistant').getAttribute('aria-pressed'), 'true');
      await page.getByTestId('rail-conversations').click();
      await page.getByTestId('conversations-panel').waitFor();
      assert.equal(await page.getByTestId('strip-assistant').getAttribute('aria-pressed'), 'false');
    } finally {
      await browser.close();
    }
  });

  it('toggles the rail with Control+B, and keeps it closed through a reload', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject));
    try {
      await page.getByTestId('conversations-panel').waitFor();
      await page.keyboard.press('Control+B');
      await page.getByTestId('conversations-panel').waitFor({ state: 'detached' });
      await page.reload();
      await page.getByTestId('workspace-rail').waitFor();
      await page.waitForTimeout(500);
      assert.equal(await page.getByTestId('conversations-panel').count(), 0);
      await page.keyboard.press('Control+B');
      await page.getByTestId('conversations-panel').waitFor();
      await page.keyboard.press('Control+Alt+B');
      assert.equal(await page.getByTestId('strip-assistant').getAttribute('aria-pressed'), 'true');
    } finally {
      await browser.close();
    }
  });

  it('shows no offline banner for a drop shorter than 5 s, and one while tickets fail', async () => {
    const { browser, page } = await signedIn(ideasOf(personalProject));
    const sockets = async () => (await (await fetch(`${service.origin}/__fixture/sockets`)).json()).sockets.length;
    const until = async (check, what) => {
      for (let attempt = 0; attempt < 100; attempt += 1) {
        if (await check()) return;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      throw new Error(`timed out waiting for ${what}`);
    };
    try {
      await until(async () => (await sockets()) === 1, 'the live socket');
      await service.fixture('drop-sockets', {});
      await until(async () => (await sockets()) === 1, 'the reconnect');
      await page.waitForTimeout(5500);
      assert.equal(await page.getByTestId('service-offline-banner').count(), 0);

      await service.fixture('fail', { method: 'POST', path: '/api/v1/auth/websocket-ticket', status: 503, count: 1000 });
      await service.fixture('drop-sockets', {});
      const banner = page.getByTestId('service-offline-banner');
      await banner.waitFor({ timeout: 15_000 });
      assert.match(await banner.textContent(), /Demo service is not answering\.\s*What you see is from a moment ago; changes can't be saved until it is back\./);
      await banner.getByRole('link', { name: 'Connections' }).waitFor();
    } finally {
      await browser.close();
    }
  });
});
