import { claimFlowForEnrolment, liveFlow, startFlow } from '../auth/flows.js';
import { issueSession } from '../auth/sessions.js';
import { sessionError } from '../http/errors.js';
import { objectBody, stringField } from '../http/validate.js';
import { issueTicket } from '../realtime/tickets.js';
import { demoIds } from '../store/seed.js';
import { publicUser, teamsOfUser } from '../store/teams.js';

function sessionRecord(state, userId) {
  return { user: publicUser(state.users.get(userId)), teams: teamsOfUser(state, userId) };
}

// The user a browser approval signs in: the demo user while it exists, else the first user.
export function defaultSignInUser(state) {
  if (state.users.has(demoIds.user)) return demoIds.user;
  return state.users.keys().next().value;
}

export function signInRoutes(svc) {
  const { state, clock, options } = svc;
  return [
    {
      method: 'POST',
      path: '/auth/oauth/start',
      access: 'public',
      handler: ({ body }) => {
        objectBody(body, { optional: true });
        const flow = startFlow(state, clock, defaultSignInUser(state));
        return {
          body: {
            flow_id: flow.id,
            authorization_url: `${options.publicOrigin}${options.base}/sign-in/${flow.approvalId}`,
            expires_in: Math.floor((flow.expiresAt - clock.now()) / 1000),
          },
        };
      },
    },
    {
      method: 'GET',
      path: '/auth/oauth/flow/:flowId',
      access: 'public',
      handler: ({ params }) => ({ body: { status: liveFlow(state, clock, params.flowId).status } }),
    },
    {
      method: 'POST',
      path: '/auth/enroll',
      access: 'public',
      handler: ({ body }) => {
        const flowId = stringField(objectBody(body), 'flow_id', { required: true, maxLength: 200 });
        const flow = liveFlow(state, clock, flowId);
        claimFlowForEnrolment(flow, clock);
        if (!state.users.has(flow.userId)) throw sessionError('identity_invalid');
        const { token } = issueSession(state, clock, flow.userId);
        return { body: { ...sessionRecord(state, flow.userId), service_token: token } };
      },
    },
    {
      method: 'GET',
      path: '/auth/session',
      access: 'session',
      handler: ({ session }) => {
        if (!state.identityAvailable) throw sessionError('identity_unavailable');
        return { body: sessionRecord(state, session.userId) };
      },
    },
    {
      method: 'DELETE',
      path: '/auth/session',
      access: 'session',
      handler: ({ session }) => {
        session.revokedAt = clock.now();
        svc.sockets.disconnectWhere((viewer) => viewer.sessionId === session.id);
        return { body: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/auth/websocket-ticket',
      access: 'session',
      handler: ({ body, session, scope }) => {
        objectBody(body, { optional: true });
        const ticket = issueTicket(state, clock, { sessionId: session.id, userId: session.userId, teamId: scope.teamId });
        return { body: { ticket } };
      },
    },
  ];
}
