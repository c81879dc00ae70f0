import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { signInLocalProfile } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

// A browser signed in to the reference service: the profile registry and a session token are in
// its storage before the interface first loads.
async function signedInBrowser() {
  const browser = await launchChromium({ locale: 'en-US' });
  await signInLocalProfile(browser.context, server, service);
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
