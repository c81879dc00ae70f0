import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { localProfileId, localServiceProfile, seedProfiles } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

// A fresh browser whose interface points at the reference service, showing `path`.
async function signInPage(path) {
  const browser = await launchChromium({ locale: 'en-US' });
  const { context } = browser;
  await seedProfiles(context, server.origin, [localServiceProfile(service)]);
  const page = await context.newPage();
  await page.goto(`${server.origin}${path}`);
  await page.getByTestId('sign-in').waitFor();
  return { browser, context, page };
}

describe('signing in from the sign-in page in Chromium', () => {
  it('shows the service the sign-in is for', async () => {
    const { browser, page } = await signInPage('/auth/login');
    try {
      const box = await page.getByTestId('sign-in-profile').textContent();
      assert.ok(box.includes('Demo service') && box.includes(service.endpoint), box);
      assert.equal(await page.getByTestId('sign-in').textContent(), 'Sign in');
    } finally {
      await browser.close();
    }
  });

  it('approves in the pop-up window and lands on the return path with the token stored', async () => {
    const { browser, context, page } = await signInPage('/auth/login?returnTo=%2Fabout');
    try {
      const popupOpened = context.waitForEvent('page');
      await page.getByTestId('sign-in').click();
      const popup = await popupOpened;
      await popup.getByRole('button', { name: 'Approve' }).click();
      await page.waitForURL(`${server.origin}/about`, { timeout: 20_000 });
      const token = await page.evaluate((id) => window.localStorage.getItem(`quorbital-service-session-token:${id}`), localProfileId);
      assert.ok(token, 'the session token is stored under the profile');
      const session = await fetch(`${service.endpoint}/auth/session`, { headers: { Authorization: `Bearer ${token}` } });
      assert.equal(session.status, 200);
      assert.equal(await page.evaluate(() => window.opener), null);
    } finally {
      await browser.close();
    }
  });

  it('shows the failure when the account provider fails the flow', async () => {
    const { browser, context, page } = await signInPage('/auth/login');
    try {
      const popupOpened = context.waitForEvent('page');
      await page.getByTestId('sign-in').click();
      const popup = await popupOpened;
      await popup.getByRole('button', { name: 'Deny' }).click();
      await page.getByTestId('sign-in-error').waitFor({ timeout: 20_000 });
      assert.equal((await page.getByTestId('sign-in-error').textContent()).trim(), 'The account provider could not complete sign-in.');
    } finally {
      await browser.close();
    }
  });
});
