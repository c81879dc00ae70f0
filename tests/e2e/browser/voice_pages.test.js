import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { openSignedIn } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();
const screenshots = process.env.QUORBITAL_SCREENSHOT_DIR;
const configPrefix = 'quorbital:user-ui-config:v1:';

async function keepScreenshots(page, name) {
  if (!screenshots) return;
  mkdirSync(screenshots, { recursive: true });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((wanted) => document.documentElement.classList.contains(wanted), scheme);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(screenshots, `${name}-${scheme}.png`), fullPage: true });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

// The stored interface configuration of the signed-in user, as the page keeps it.
function storedConfig(page) {
  return page.evaluate((prefix) => {
    const key = Object.keys(window.localStorage).find((name) => name.startsWith(prefix));
    return key ? JSON.parse(window.localStorage.getItem(key)) : null;
  }, configPrefix);
}

describe('the voice and notification settings in a plain browser', () => {
  it('shows only voice in threads, the speed and the sounds on the voice page', async () => {
    const { browser, page } = await openSignedIn(server, service, '/settings/voice');
    try {
      await page.getByText('In the browser answers can be read aloud; talking needs the desktop app.').waitFor();
      assert.equal(await page.title(), 'Voice and sounds - Quorbital');
      await page.getByRole('switch', { name: 'Voice in threads' }).waitFor();
      await page.locator('#tts-reader-speed').waitFor();
      await page.getByRole('switch', { name: 'Play a sound when something needs you' }).waitFor();
      await page.getByRole('switch', { name: 'Play a sound when a run ends' }).waitFor();
      for (const absent of ['Captions', 'Talk over Live', 'Shortcut', 'Speech recognition', 'Microphone', 'Same as the app language']) {
        assert.equal(await page.getByText(absent, { exact: true }).count(), 0, `${absent} is not shown`);
      }
      await page.getByRole('switch', { name: 'Voice in threads' }).click();
      await page.locator('#tts-reader-speed').fill('1.5');
      await page.getByRole('switch', { name: 'Play a sound when a run ends' }).click();
      await page.waitForFunction((prefix) => {
        const key = Object.keys(window.localStorage).find((name) => name.startsWith(prefix));
        const stored = key && JSON.parse(window.localStorage.getItem(key));
        return stored?.audio?.enabled === true && stored.audio.textToSpeechSpeed === 1.5 && stored.notifications?.soundEnded === true;
      }, configPrefix);
      await keepScreenshots(page, 'settings-voice-browser');
    } finally {
      await browser.close();
    }
  });

  it('lists the four categories and the bell without the system rows, and reads a broken budget switch as on', async () => {
    const { browser, page } = await openSignedIn(server, service, '/settings/notifications');
    try {
      await page.getByRole('switch', { name: 'Something needs a decision' }).waitFor();
      assert.equal(await page.title(), 'Notifications - Quorbital');
      for (const name of ['A run or roadmap ends', 'A budget is almost spent', 'A service stops answering']) {
        await page.getByRole('switch', { name }).waitFor();
      }
      await page.getByText('Always on').waitFor();
      assert.equal(await page.getByText('System notifications').count(), 0);
      assert.equal(await page.getByText('Not while I am looking at it').count(), 0);

      await page.getByRole('switch', { name: 'A run or roadmap ends' }).click();
      await page.waitForFunction((prefix) => {
        const key = Object.keys(window.localStorage).find((name) => name.startsWith(prefix));
        return key && JSON.parse(window.localStorage.getItem(key)).notifications?.ended === false;
      }, configPrefix);
      const stored = await storedConfig(page);
      await page.evaluate(({ prefix, record }) => {
        const key = Object.keys(window.localStorage).find((name) => name.startsWith(prefix));
        window.localStorage.setItem(key, JSON.stringify({ ...record, notifications: { ...record.notifications, budget: 'yes' } }));
      }, { prefix: configPrefix, record: stored });
      await page.reload();
      const budget = page.getByRole('switch', { name: 'A budget is almost spent' });
      await budget.waitFor();
      assert.equal(await budget.getAttribute('aria-checked'), 'true');
      assert.equal(await page.getByRole('switch', { name: 'A run or roadmap ends' }).getAttribute('aria-checked'), 'false');
      await keepScreenshots(page, 'settings-notifications-browser');
    } finally {
      await browser.close();
    }
  });
});
