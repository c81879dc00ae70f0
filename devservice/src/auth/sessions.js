import { digestOf, newId, newSecret, secretPrefixes } from '../ids.js';
import { sessionError } from '../http/errors.js';

export const sessionLifetimeMs = 30 * 24 * 60 * 60 * 1000;

export function issueSession(state, clock, userId) {
  const token = newSecret(secretPrefixes.serviceToken);
  const session = {
    id: newId('session'),
    userId,
    createdAt: clock.now(),
    expiresAt: clock.now() + sessionLifetimeMs,
    revokedAt: undefined,
  };
  state.sessions.set(digestOf(token), session);
  return { token, session };
}

export function sessionForToken(state, token) {
  return state.sessions.get(digestOf(token));
}

export function findSessionById(state, sessionId) {
  for (const session of state.sessions.values()) {
    if (session.id === sessionId) return session;
  }
  return undefined;
}

// The bearer token of an Authorization header, or undefined when there is none.
export function bearerToken(header) {
  const match = /^Bearer\s+(\S+)\s*$/i.exec(String(header || ''));
  return match ? match[1] : undefined;
}

// Why a session cannot be used now, as its refusal code; undefined when it can.
export function sessionProblem(state, clock, session) {
  if (!session) return 'service_session_invalid';
  if (session.revokedAt !== undefined) return 'service_session_revoked';
  if (clock.now() >= session.expiresAt) return 'service_session_expired';
  if (!state.users.has(session.userId)) return 'identity_invalid';
  return undefined;
}

// The valid session named by an Authorization header, or the refusal that ends the client's session.
export function requireSession(state, clock, authorizationHeader) {
  const token = bearerToken(authorizationHeader);
  if (!token) throw sessionError('unauthorized');
  const session = sessionForToken(state, token);
  const problem = sessionProblem(state, clock, session);
  if (problem) throw sessionError(problem);
  return session;
}
