import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './harness/chromium.js';
import { startReferenceService } from './harness/devservice.js';
import { seedLocalStorage } from './harness/local_storage.js';
import { serveStaticDirectory } from './harness/static_server.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const webDist = process.env.QUORBITAL_WEB_DIST ?? join(root, 'web/.output/public');
const localProfileId = '00000000-0000-4000-8000-000000000001';

let server;
let service;
before(async () => {
  assert.ok(existsSync(join(webDist, 'index.html')), `no built interface in ${webDist}: run npm run generate in web/`);
  server = await serveStaticDirectory(webDist);
  service = await startReferenceService();
});
after(async () => {
  await service?.stop();
  await server?.close();
});
beforeEach(() => service.reset());

// A browser signed in to the reference service: the profile registry and a session token are in
// its storage before the interface first loads.
async function signedInBrowser() {
  const { token } = await service.fixture('session', { action: 'issue' });
  const browser = await launchChromium({ locale: 'en-US' });
  await seedLocalStorage(browser.context, server.origin, {
    'quorbital-service-profiles-v1': {
      profiles: [{ id: localProfileId, name: 'Demo service', kind: 'local', endpoint: service.endpoint }],
      activeProfileId: localProfileId,
    },
    [`quorbital-service-session-token:${localProfileId}`]: token,
  });
  return browser;
}

// The interface's own user-config store, reached through the running application.
function userConfigOf(page) {
  return page.evaluateHandle(() => document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia._s.get('user-config'));
}

async function openLoaded(browser) {
  const page = await browser.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.querySelector('#__nuxt')?.__vue_app__?.config.globalProperties.$pinia._s.get('user-config')?.isLoaded === true);
  return page;
}

const density = (page) => page.evaluate(() => document.documentElement.getAttribute('data-density'));

describe('the user configuration across windows', () => {
  it('shows a change made in one window in a second window of the same user', async () => {
    const browser = await signedInBrowser();
    try {
      const first = await openLoaded(browser);
      const second = await openLoaded(browser);
      assert.equal(await density(first), 'comfortable');
      assert.equal(await density(second), 'comfortable');

      const store = await userConfigOf(first);
      await store.evaluate((userConfig) => userConfig.updateAppearance({ density: 'compact' }));
      await second.waitForFunction(() => document.documentElement.getAttribute('data-density') === 'compact');
      assert.equal(await density(first), 'compact');

      await (await userConfigOf(second)).evaluate((userConfig) => userConfig.updateNotifications({ soundEnded: true }));
      await first.waitForFunction(() =>
        document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia._s.get('user-config').notifications.soundEnded === true);

      await second.reload();
      await second.waitForFunction(() => document.documentElement.getAttribute('data-density') === 'compact');
    } finally {
      await browser.close();
    }
  });
});
