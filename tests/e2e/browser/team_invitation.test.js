import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { localProfileId, localServiceProfile, seedProfiles, storedToken } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

async function asUser(token, method, path, body) {
  const response = await fetch(`${service.endpoint}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { 'content-type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  return response.json();
}

// A team of another user that invites the demo user by e-mail.
async function invitationForDemoUser() {
  await service.fixture('seed', {
    users: [{ id: 'user-owner', name: 'Olga Owner', email: 'olga@quorbital.test' }],
    teams: [{ id: 'team-research', name: 'Research', members: [{ userId: 'user-owner', role: 'owner' }] }],
  });
  const { token } = await service.fixture('session', { action: 'issue', userId: 'user-owner' });
  const { data } = await asUser(token, 'POST', '/teams/team-research/invitations', { email: 'demo@quorbital.test' });
  return { invitationId: data.id, invite: data.token };
}

async function openSignIn({ invitationId, invite }, token) {
  const browser = await launchChromium({ locale: 'en-US' });
  await seedProfiles(browser.context, server.origin, [localServiceProfile(service, token)]);
  const page = await browser.newPage();
  const query = new URLSearchParams({ invitationId, invite });
  await page.goto(`${server.origin}/auth/login?${query}`);
  return { browser, page };
}

const activeTeam = (page) => page.evaluate((id) => {
  const registry = JSON.parse(window.localStorage.getItem('quorbital-service-profiles-v1'));
  return registry.profiles.find((profile) => profile.id === id).activeTeamId;
}, localProfileId);

async function demoUserIsMember(token) {
  const { data } = await asUser(token, 'GET', '/teams/team-research/members');
  return Array.isArray(data) && data.some((member) => member.id === 'user-demo');
}

describe('a team invitation on the sign-in page', () => {
  it('is accepted after signing in and its team becomes the active team', async () => {
    const invitation = await invitationForDemoUser();
    const { browser, page } = await openSignIn(invitation);
    try {
      await page.getByText('Sign in with the invited email to accept this team invitation.').waitFor();
      await page.getByText('The invitation is accepted after sign-in and is bound to your invited email.').waitFor();
      const popupOpened = browser.context.waitForEvent('page');
      await page.getByTestId('sign-in').click();
      const popup = await popupOpened;
      await popup.getByRole('button', { name: 'Approve' }).click();
      await page.waitForURL(`${server.origin}/settings/team`, { timeout: 20_000 });
      assert.equal(await activeTeam(page), 'team-research');
      assert.equal(await page.evaluate(() => window.sessionStorage.getItem('pending-team-invitation')), null);
      assert.ok(await demoUserIsMember(await storedToken(page, localProfileId)));
    } finally {
      await browser.close();
    }
  });

  it('is accepted at once when already signed in', async () => {
    const invitation = await invitationForDemoUser();
    const { token } = await service.fixture('session', { action: 'issue' });
    const { browser, page } = await openSignIn(invitation, token);
    try {
      await page.waitForURL(`${server.origin}/settings/team`);
      assert.equal(await activeTeam(page), 'team-research');
      assert.ok(await demoUserIsMember(token));
    } finally {
      await browser.close();
    }
  });

  it('that the service refuses keeps the sign-in page with the error', async () => {
    const { invitationId } = await invitationForDemoUser();
    const { token } = await service.fixture('session', { action: 'issue' });
    const { browser, page } = await openSignIn({ invitationId, invite: 'qb-wrong-token' }, token);
    try {
      await page.getByTestId('sign-in-error').waitFor();
      assert.equal(await page.evaluate(() => location.pathname), '/auth/login');
      assert.equal(await demoUserIsMember(token), false);
    } finally {
      await browser.close();
    }
  });
});
