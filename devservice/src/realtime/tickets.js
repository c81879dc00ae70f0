import { digestOf, newSecret, secretPrefixes } from '../ids.js';

export const ticketLifetimeMs = 30 * 1000;

export function issueTicket(state, clock, { sessionId, userId, teamId }) {
  const ticket = newSecret(secretPrefixes.websocketTicket);
  state.tickets.set(digestOf(ticket), {
    sessionId,
    userId,
    teamId,
    expiresAt: clock.now() + ticketLifetimeMs,
    usedAt: undefined,
  });
  return ticket;
}

// Uses a ticket up. Answers its record, or the sentence that refuses the connection.
export function consumeTicket(state, clock, ticket) {
  if (typeof ticket !== 'string' || ticket.length === 0) return { refusal: 'A websocket ticket is required' };
  const record = state.tickets.get(digestOf(ticket));
  if (!record) return { refusal: 'Invalid websocket ticket' };
  if (record.usedAt !== undefined) return { refusal: 'Websocket ticket already used' };
  record.usedAt = clock.now();
  if (clock.now() >= record.expiresAt) return { refusal: 'Websocket ticket expired' };
  return { record };
}
