import { timingSafeEqual } from 'node:crypto';
import { badRequest, conflict, forbidden, notFound, teamForbidden } from '../http/errors.js';
import { enumField, objectBody, stringField } from '../http/validate.js';
import { digestOf, newId, newSecret, secretPrefixes } from '../ids.js';
import { canManageTeam, membershipOf, ownerCount, roleOf, teamRoles } from '../store/teams.js';

const invitationLifetimeMs = 7 * 24 * 60 * 60 * 1000;
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function sameDigest(a, b) {
  return a.length === b.length && timingSafeEqual(Buffer.from(a), Buffer.from(b));
}

export function teamRoutes(svc) {
  const { state, clock } = svc;

  function memberTeam(teamId, userId) {
    const team = state.teams.get(teamId);
    if (!team) throw notFound('Team not found');
    if (!membershipOf(state, teamId, userId)) throw teamForbidden(teamId);
    return team;
  }

  function managedTeam(teamId, userId) {
    const team = memberTeam(teamId, userId);
    if (!canManageTeam(state, teamId, userId)) {
      throw forbidden('Team management denied', 'team_role_forbidden', 'Only team owners and admins can do this');
    }
    return team;
  }

  function summary(team, userId) {
    return {
      id: team.id,
      name: team.name,
      role: roleOf(state, team.id, userId),
      memberCount: state.memberships.get(team.id)?.size ?? 0,
      created_at: team.createdAt,
    };
  }

  function member(teamId, userId) {
    const user = state.users.get(userId);
    const membership = membershipOf(state, teamId, userId);
    return { id: user.id, name: user.name, email: user.email, role: membership.role, joined_at: membership.joinedAt };
  }

  function publicInvitation(invitation) {
    return {
      id: invitation.id,
      email: invitation.email,
      role: invitation.role,
      status: invitation.acceptedAt ? 'accepted' : clock.now() >= invitation.expiresAt ? 'expired' : 'pending',
      expires_at: new Date(invitation.expiresAt).toISOString(),
      created_at: invitation.createdAt,
    };
  }

  function existingMember(teamId, userId) {
    if (!membershipOf(state, teamId, userId)) throw notFound('Team member not found');
    return state.memberships.get(teamId).get(userId);
  }

  function keepAnOwner(teamId, membership) {
    if (membership.role === 'owner' && ownerCount(state, teamId) <= 1) {
      throw conflict('A team needs an owner', 'team_owner_required', 'Make another member an owner first');
    }
  }

  return [
    {
      method: 'POST',
      path: '/teams',
      access: 'session',
      handler: ({ body, session }) => {
        const name = stringField(objectBody(body), 'name', { required: true, maxLength: 100 });
        const now = clock.iso();
        const team = { id: newId('team'), name, createdAt: now };
        state.teams.set(team.id, team);
        state.memberships.set(team.id, new Map([[session.userId, { role: 'owner', joinedAt: now }]]));
        return { status: 201, body: { data: summary(team, session.userId) } };
      },
    },
    {
      method: 'GET',
      path: '/teams/:teamId',
      access: 'session',
      handler: ({ params, session }) => ({ body: { data: summary(memberTeam(params.teamId, session.userId), session.userId) } }),
    },
    {
      method: 'PATCH',
      path: '/teams/:teamId',
      access: 'session',
      handler: ({ params, body, session }) => {
        const team = managedTeam(params.teamId, session.userId);
        team.name = stringField(objectBody(body), 'name', { required: true, maxLength: 100 });
        return { body: { data: summary(team, session.userId) } };
      },
    },
    {
      method: 'GET',
      path: '/teams/:teamId/members',
      access: 'session',
      handler: ({ params, session }) => {
        memberTeam(params.teamId, session.userId);
        const members = [...state.memberships.get(params.teamId).keys()].map((userId) => member(params.teamId, userId));
        return { body: { data: members } };
      },
    },
    {
      method: 'PATCH',
      path: '/teams/:teamId/members/:userId',
      access: 'session',
      handler: ({ params, body, session }) => {
        managedTeam(params.teamId, session.userId);
        const role = enumField(objectBody(body), 'role', teamRoles, { required: true });
        const membership = existingMember(params.teamId, params.userId);
        const callerIsOwner = roleOf(state, params.teamId, session.userId) === 'owner';
        if ((role === 'owner' || membership.role === 'owner') && !callerIsOwner) {
          throw forbidden('Team management denied', 'team_role_forbidden', 'Only owners can grant or change the owner role');
        }
        if (role !== 'owner') keepAnOwner(params.teamId, membership);
        membership.role = role;
        return { body: { data: member(params.teamId, params.userId) } };
      },
    },
    {
      method: 'DELETE',
      path: '/teams/:teamId/members/:userId',
      access: 'session',
      handler: ({ params, session }) => {
        if (params.userId !== session.userId) managedTeam(params.teamId, session.userId);
        else memberTeam(params.teamId, session.userId);
        const membership = existingMember(params.teamId, params.userId);
        keepAnOwner(params.teamId, membership);
        state.memberships.get(params.teamId).delete(params.userId);
        svc.sockets.disconnectWhere((viewer) => viewer.userId === params.userId && viewer.teamId === params.teamId);
        return { body: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: '/teams/:teamId/invitations',
      access: 'session',
      handler: ({ params, session }) => {
        memberTeam(params.teamId, session.userId);
        const invitations = [...state.invitations.values()]
          .filter((invitation) => invitation.teamId === params.teamId)
          .map(publicInvitation);
        return { body: { data: invitations } };
      },
    },
    {
      method: 'POST',
      path: '/teams/:teamId/invitations',
      access: 'session',
      handler: ({ params, body, session }) => {
        managedTeam(params.teamId, session.userId);
        const input = objectBody(body);
        const email = stringField(input, 'email', { required: true, maxLength: 254 }).toLowerCase();
        if (!emailPattern.test(email)) throw badRequest('email must be an e-mail address');
        const role = enumField(input, 'role', ['admin', 'member']) ?? 'member';
        const token = newSecret(secretPrefixes.invitationToken);
        const invitation = {
          id: newId('invitation'),
          teamId: params.teamId,
          email,
          role,
          tokenDigest: digestOf(token),
          expiresAt: clock.now() + invitationLifetimeMs,
          createdAt: clock.iso(),
          acceptedAt: undefined,
        };
        state.invitations.set(invitation.id, invitation);
        return { status: 201, body: { data: { ...publicInvitation(invitation), token } } };
      },
    },
    {
      method: 'DELETE',
      path: '/teams/:teamId/invitations/:invitationId',
      access: 'session',
      handler: ({ params, session }) => {
        managedTeam(params.teamId, session.userId);
        const invitation = state.invitations.get(params.invitationId);
        if (!invitation || invitation.teamId !== params.teamId) throw notFound('Invitation not found');
        state.invitations.delete(invitation.id);
        return { body: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/teams/invitations/accept',
      access: 'session',
      handler: ({ body, session }) => {
        const input = objectBody(body);
        const invitationId = stringField(input, 'invitationId', { required: true, maxLength: 200 });
        const token = stringField(input, 'token', { required: true, maxLength: 200 });
        const invitation = state.invitations.get(invitationId);
        if (!invitation || !sameDigest(invitation.tokenDigest, digestOf(token))) throw notFound('Invitation not found');
        if (invitation.acceptedAt !== undefined) throw conflict('Invitation already used', 'invitation_used');
        if (clock.now() >= invitation.expiresAt) throw conflict('Invitation expired', 'invitation_expired');
        invitation.acceptedAt = clock.now();
        const members = state.memberships.get(invitation.teamId);
        if (!members.has(session.userId)) members.set(session.userId, { role: invitation.role, joinedAt: clock.iso() });
        return { body: { data: { team_id: invitation.teamId } } };
      },
    },
  ];
}
