import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openSignedIn } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

async function signedInPage(path) {
  const { browser, page } = await openSignedIn(server, service, path);
  await page.getByTestId('service-profile-switcher').waitFor();
  return { browser, page };
}

// Navigates inside the interface, as its own links do.
const push = (page, path) => page.evaluate((target) => document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push(target), path);
const address = (page) => page.evaluate(() => location.pathname + location.search + location.hash);

describe('navigation guards in Chromium', () => {
  it('sends an old address on to its page with its query and hash, replacing it in the history', async () => {
    const { browser, page } = await signedInPage('/projects');
    try {
      await push(page, '/projects/42/specifications/s1/milestones/m2/edit?x=1#top');
      await page.waitForURL(/\/v2\/projects\/42\/plan/);
      const landed = await page.evaluate(() => ({ path: location.pathname, query: [...new URLSearchParams(location.search)], hash: location.hash }));
      assert.deepEqual(landed, { path: '/v2/projects/42/plan', query: [['item', 'milestone:m2'], ['x', '1']], hash: '#top' });
      await page.goBack();
      await page.waitForFunction(() => location.pathname === '/projects');
      await page.goForward();
      await page.waitForFunction(() => location.pathname === '/v2/projects/42/plan');
    } finally {
      await browser.close();
    }
  });

  it('replaces an old address loaded directly', async () => {
    const { browser, page } = await signedInPage('/projects/42/kanban');
    try {
      await page.waitForURL(`${server.origin}/projects/42/tasks/kanban`);
      assert.equal(await page.evaluate(() => history.length), 2);
      await page.goBack();
      await page.waitForURL('about:blank');
    } finally {
      await browser.close();
    }
  });

  it('opens a project at the place it was last shown', async () => {
    const { browser, page } = await signedInPage('/v2/projects/42/progress');
    try {
      await push(page, '/projects');
      await push(page, '/projects/42');
      await page.waitForURL(`${server.origin}/v2/projects/42/progress`);
      await push(page, '/projects/43/dashboard');
      await page.waitForURL(`${server.origin}/v2/projects/43/ideas`);
    } finally {
      await browser.close();
    }
  });

  it('shows a settings link of a project page in the settings modal and keeps the address', async () => {
    const { browser, page } = await signedInPage('/v2/projects/42/plan');
    try {
      await page.getByTestId('service-profile-switcher').click();
      await page.getByRole('menuitem', { name: 'Manage connections' }).click();
      const modal = page.getByRole('dialog', { name: 'Settings' });
      await modal.waitFor();
      assert.equal(await address(page), '/v2/projects/42/plan');
      await modal.getByRole('heading', { name: 'Settings' }).last().waitFor();
      await page.getByRole('button', { name: 'Close settings' }).click();
      await modal.waitFor({ state: 'hidden' });
      await push(page, '/settings/appearance');
      await modal.waitFor();
      await push(page, '/projects');
      await modal.waitFor({ state: 'hidden' });
      assert.equal(await address(page), '/projects');
    } finally {
      await browser.close();
    }
  });

  const settingsNavigations = [
    { name: 'from another settings page', start: '/settings/models', target: '/settings/appearance' },
    { name: 'with a query', start: '/v2/projects/42/plan', target: '/settings/appearance?tab=fonts' },
  ];
  for (const c of settingsNavigations) {
    it(`navigates to a settings page ${c.name}`, async () => {
      const { browser, page } = await signedInPage(c.start);
      try {
        await push(page, c.target);
        await page.waitForURL(`${server.origin}${c.target}`);
        assert.equal(await page.getByRole('dialog').count(), 0);
      } finally {
        await browser.close();
      }
    });
  }
});
