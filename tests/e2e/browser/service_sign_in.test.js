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

// A fresh browser whose interface points at the reference service, showing `path`.
async function signInPage(path) {
  const browser = await launchChromium({ locale: 'en-US' });
  const { context } = browser;
  await seedLocalStorage(context, server.origin, {
    'quorbital-service-profiles-v1': {
      profiles: [{ id: localProfileId, name: 'Demo service', kind: 'local', endpoint: service.endpoint }],
      activeProfileId: localProfileId,
    },
  });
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
