import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDevservice } from './support/service_process.js';
import { demo, seedOtherTeam, signIn } from './support/sign_in.js';

let service;
let demoToken;
let otherToken;
before(async () => {
  service = await startDevservice();
});
after(() => service.stop());
beforeEach(async () => {
  await service.fixture('reset', {});
  demoToken = await signIn(service);
  otherToken = await seedOtherTeam(service);
});

describe('team header', () => {
  const cases = [
    { name: 'a team of the user scopes the request to it', who: 'demo', team: demo.team, status: 200 },
    { name: 'no team means the personal scope, which does not hold team projects', who: 'demo', team: undefined, status: 404 },
    { name: 'an existing team the user is not in is forbidden', who: 'demo', team: 'team-other', status: 403, code: 'team_forbidden' },
    { name: 'an unknown team is forbidden', who: 'demo', team: 'team-nobody-has', status: 403, code: 'team_forbidden' },
    { name: 'another user cannot borrow the demo team', who: 'other', team: demo.team, status: 403, code: 'team_forbidden' },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const token = c.who === 'demo' ? demoToken : otherToken;
      const answer = await service.api('GET', `/chat/sessions/project/${demo.project}`, { token, team: c.team });
      assert.equal(answer.status, c.status);
      if (c.code) assert.equal(answer.body.code, c.code);
    });
  }

  it('refuses a websocket ticket for a team the user is not in', async () => {
    const answer = await service.api('POST', '/auth/websocket-ticket', { body: {}, token: demoToken, team: 'team-other' });
    assert.equal(answer.status, 403);
    assert.equal(answer.body.code, 'team_forbidden');
    assert.equal(answer.body.ticket, undefined);
  });
});

describe('team management', () => {
  it('invites a user who accepts and then appears among the members', async () => {
    const created = await service.api('POST', '/teams', { body: { name: 'Research guild' }, token: demoToken });
    assert.equal(created.status, 201);
    const teamId = created.body.data.id;
    assert.equal(created.body.data.role, 'owner');

    const invited = await service.api('POST', `/teams/${teamId}/invitations`, {
      body: { email: 'Other@Quorbital.test' },
      token: demoToken,
    });
    assert.equal(invited.status, 201);
    const { id: invitationId, token, email, role, expires_at: expiresAt } = invited.body.data;
    assert.equal(email, 'other@quorbital.test');
    assert.equal(role, 'member');
    assert.ok(Date.parse(expiresAt) > Date.now());

    const listed = await service.api('GET', `/teams/${teamId}/invitations`, { token: demoToken });
    assert.equal(listed.body.data.length, 1);
    assert.equal(listed.body.data[0].token, undefined, 'a listing never repeats the invitation token');

    const wrong = await service.api('POST', '/teams/invitations/accept', { body: { invitationId, token: 'qbi_wrong' }, token: otherToken });
    assert.equal(wrong.status, 404);
    const accepted = await service.api('POST', '/teams/invitations/accept', { body: { invitationId, token }, token: otherToken });
    assert.deepEqual(accepted.body, { data: { team_id: teamId } });
    const reused = await service.api('POST', '/teams/invitations/accept', { body: { invitationId, token }, token: otherToken });
    assert.equal(reused.status, 409);

    const members = await service.api('GET', `/teams/${teamId}/members`, { token: otherToken });
    assert.deepEqual(
      members.body.data.map((member) => [member.id, member.role]).sort(),
      [
        [demo.user, 'owner'],
        ['user-other', 'member'],
      ],
    );
    assert.ok(members.body.data.every((member) => typeof member.joined_at === 'string'));
    const session = await service.api('GET', '/auth/session', { token: otherToken });
    assert.ok(session.body.teams.some((team) => team.id === teamId));
  });

  it('lets only owners and admins manage, and always keeps an owner', async () => {
    const teamId = (await service.api('POST', '/teams', { body: { name: 'Guild' }, token: demoToken })).body.data.id;
    const { id, token } = (await service.api('POST', `/teams/${teamId}/invitations`, { body: { email: 'o@q.test' }, token: demoToken })).body.data;
    await service.api('POST', '/teams/invitations/accept', { body: { invitationId: id, token }, token: otherToken });

    const asMember = await service.api('POST', `/teams/${teamId}/invitations`, { body: { email: 'x@q.test' }, token: otherToken });
    assert.equal(asMember.status, 403);
    assert.equal(asMember.body.code, 'team_role_forbidden');
    const rename = await service.api('PATCH', `/teams/${teamId}`, { body: { name: 'Mine now' }, token: otherToken });
    assert.equal(rename.status, 403);

    const demoteLastOwner = await service.api('PATCH', `/teams/${teamId}/members/${demo.user}`, { body: { role: 'member' }, token: demoToken });
    assert.equal(demoteLastOwner.status, 409);
    const promote = await service.api('PATCH', `/teams/${teamId}/members/user-other`, { body: { role: 'admin' }, token: demoToken });
    assert.equal(promote.body.data.role, 'admin');
    const renamed = await service.api('PATCH', `/teams/${teamId}`, { body: { name: 'Renamed' }, token: otherToken });
    assert.equal(renamed.body.data.name, 'Renamed');
    const adminGrantsOwner = await service.api('PATCH', `/teams/${teamId}/members/user-other`, { body: { role: 'owner' }, token: otherToken });
    assert.equal(adminGrantsOwner.status, 403);

    const removed = await service.api('DELETE', `/teams/${teamId}/members/user-other`, { token: demoToken });
    assert.deepEqual(removed.body, { ok: true });
    assert.equal((await service.api('GET', `/teams/${teamId}`, { token: otherToken })).status, 403);
  });

  const validation = [
    { name: 'a team without a name', method: 'POST', path: () => '/teams', body: {}, details: 'name is required' },
    { name: 'a blank team name', method: 'POST', path: () => '/teams', body: { name: '   ' }, details: 'name must not be empty' },
    { name: 'an invitation to no address', method: 'POST', path: () => `/teams/${demo.team}/invitations`, body: { email: 'nobody' }, details: 'email must be an e-mail address' },
    { name: 'an unknown role', method: 'PATCH', path: () => `/teams/${demo.team}/members/${demo.user}`, body: { role: 'king' }, details: 'role must be one of owner, admin, member' },
    { name: 'an acceptance without a token', method: 'POST', path: () => '/teams/invitations/accept', body: { invitationId: 'x' }, details: 'token is required' },
  ];
  for (const c of validation) {
    it(`refuses ${c.name}`, async () => {
      const answer = await service.api(c.method, c.path(), { body: c.body, token: demoToken });
      assert.equal(answer.status, 400);
      assert.equal(answer.body.details, c.details);
    });
  }

  it('answers 404 for a team that does not exist', async () => {
    assert.equal((await service.api('GET', '/teams/team-missing', { token: demoToken })).status, 404);
  });
});
