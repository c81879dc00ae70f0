import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { answeredRequests, signInAsNewUser } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

// Counts the tones the page starts on Chromium's own audio contexts.
function countOscillators() {
  window.startedOscillators = 0;
  const create = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function createCounted(...args) {
    window.startedOscillators += 1;
    return create.apply(this, args);
  };
}

// Waits until the page's realtime channel listens for new notifications.
async function listening(page) {
  for (let tries = 0; tries < 200; tries += 1) {
    const { sockets } = await (await fetch(`${service.origin}/__fixture/sockets`)).json();
    if (sockets.some((socket) => socket.subscriptions.includes('notification:created'))) return;
    await page.waitForTimeout(50);
  }
  throw new Error('no socket listens for notifications');
}

async function signedInWithBell() {
  const session = await signInAsNewUser(server, service, { path: '/projects' });
  await session.page.getByTestId('notification-bell').waitFor();
  // The first key press unlocks the page's audio.
  await session.page.keyboard.press('Shift');
  await listening(session.page);
  return session;
}

const toast = (page, text) => page.locator('[data-slot="title"]', { hasText: text });

describe('the notification centre', () => {
  it('shows a pushed notification\'s markup as text, in a toast and behind the bell, and marks it read when chosen', async () => {
    const { browser, page } = await signedInWithBell();
    try {
      const title = '<img src=x onerror="window.injected=1"><b>Build failed</b>';
      await service.fixture('notify', { notification: { id: 'n-markup', type: 'error', title, message: '<i>see the log</i>' } });
      await toast(page, 'Build failed').waitFor();
      assert.equal((await toast(page, 'Build failed').textContent()).trim(), title);
      assert.equal((await page.getByTestId('notification-badge').textContent()).trim(), '1');
      await page.getByTestId('notification-bell').click();
      const entry = page.getByTestId('notification-entry');
      assert.equal((await entry.getByTestId('notification-title').textContent()).trim(), title);
      assert.match(await entry.textContent(), /<i>see the log<\/i>/);
      assert.equal(await page.evaluate(() => window.injected ?? null), null);
      await entry.click();
      await page.waitForFunction(() => document.querySelector('[data-testid="notification-entry"]')?.dataset.read === 'true');
      assert.equal(await page.getByTestId('notification-badge').count(), 0);
      const marks = (await answeredRequests(service)).filter((request) => request.method === 'PATCH');
      assert.deepEqual(marks.map((request) => [request.path, request.status]), [['/api/v1/notifications/n-markup/read', 200]]);
    } finally {
      await browser.close();
    }
  });

  it('loads what arrived before, once, and clears it on the service', async () => {
    await service.fixture('notify', { notification: { id: 'n-old', type: 'info', title: 'Earlier' } });
    const { browser, page } = await signedInWithBell();
    try {
      await page.getByTestId('notification-badge').waitFor();
      await page.getByTestId('notification-bell').click();
      assert.deepEqual(await page.getByTestId('notification-title').allTextContents(), ['Earlier']);
      await page.getByRole('button', { name: 'Clear notifications' }).click();
      await page.getByText('No notifications yet.').waitFor();
      const cleared = (await answeredRequests(service)).filter((request) => request.method === 'DELETE');
      assert.deepEqual(cleared.map((request) => [request.path, request.status]), [['/api/v1/notifications', 200]]);
    } finally {
      await browser.close();
    }
  });

  it('raises a toast but no chime for an error while the end sound is off, and chimes for an escalation', async () => {
    const { browser, context, page } = await signedInWithBell();
    try {
      await context.addInitScript(countOscillators);
      await page.reload();
      await page.getByTestId('notification-bell').waitFor();
      await page.keyboard.press('Shift');
      await page.waitForTimeout(500);
      await listening(page);
      await service.fixture('notify', { notification: { id: 'n-error', type: 'error', title: 'Run failed' } });
      await toast(page, 'Run failed').waitFor();
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.startedOscillators), 0);
      await service.fixture('notify', { notification: { id: 'n-escalation', type: 'escalation', title: 'Decide on the schema' } });
      await toast(page, 'Decide on the schema').waitFor();
      await page.waitForFunction(() => window.startedOscillators === 1);
    } finally {
      await browser.close();
    }
  });

  it('says the service is not answering once it has been down for 15 seconds', async () => {
    const { browser, page } = await signedInWithBell();
    try {
      await service.fixture('fail', { method: 'POST', path: '/api/v1/auth/websocket-ticket', status: 503, count: 1000 });
      await service.fixture('fail', { method: 'GET', path: '/api/v1/health', status: 503, count: 1000 });
      const dropped = Date.now();
      await service.fixture('drop-sockets', {});
      await toast(page, 'Demo service is not answering').waitFor({ timeout: 25_000 });
      const waited = Date.now() - dropped;
      assert.ok(waited >= 14_500, `the alert came after ${waited} ms`);
      assert.equal(await toast(page, 'is not answering').count(), 1);
    } finally {
      await browser.close();
    }
  });
});
