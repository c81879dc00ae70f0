import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { localProfileId, signInAsNewUser } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

const liveSockets = async () => (await (await fetch(`${service.origin}/__fixture/sockets`)).json()).sockets;

async function eventually(check, what, limitMs = 15_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const activeTeam = (page) => page.evaluate((id) => {
  const registry = JSON.parse(window.localStorage.getItem('quorbital-service-profiles-v1'));
  return registry.profiles.find((profile) => profile.id === id).activeTeamId ?? null;
}, localProfileId);

describe('a new user and the team scope in Chromium', () => {
  it('signs in with Sign in and Approve, personal at first', async () => {
    const { browser, page, token } = await signInAsNewUser(server, service);
    try {
      assert.equal(new URL(page.url()).pathname, '/');
      assert.ok(token, 'the session token is stored');
      assert.equal(await activeTeam(page), null);
      const sockets = await eventually(async () => {
        const live = await liveSockets();
        return live.length === 1 && live;
      }, 'the channel');
      assert.equal(sockets[0].teamId ?? null, null);
    } finally {
      await browser.close();
    }
  });

  it('receives the demo team\'s events once the team is chosen, without a reload', async () => {
    const { browser, page } = await signInAsNewUser(server, service);
    try {
      await eventually(async () => (await liveSockets()).length === 1, 'the personal channel');
      await page.getByTestId('team-scope-menu').click();
      await page.getByRole('menuitem', { name: /Demo team/ }).click();
      await eventually(async () => (await activeTeam(page)) === 'team-demo', 'the chosen team');
      await eventually(async () => {
        const live = await liveSockets();
        return live.length === 1 && live[0].teamId === 'team-demo';
      }, 'one channel, for the demo team');
      await service.fixture('emit', {
        type: 'notification:created',
        teamId: 'team-demo',
        data: { notification: { id: 'n-team', type: 'info', title: 'For the demo team', message: '', createdAt: new Date().toISOString() } },
      });
      const badge = page.getByTestId('notification-badge');
      await badge.waitFor({ timeout: 15_000 });
      assert.equal((await badge.textContent()).trim(), '1');
      await page.getByTestId('notification-bell').click();
      await page.getByTestId('notification-title').filter({ hasText: 'For the demo team' }).waitFor();
    } finally {
      await browser.close();
    }
  });

  it('says why an invitation was refused', async () => {
    const { browser, page } = await signInAsNewUser(server, service);
    try {
      await page.goto(`${server.origin}/auth/login?invitationId=inv-missing&invite=qbi_missing`);
      const error = page.getByTestId('sign-in-error');
      await error.waitFor({ timeout: 15_000 });
      assert.equal((await error.textContent()).trim(), 'Invitation not found');
    } finally {
      await browser.close();
    }
  });
});
