import { createHash, randomBytes, randomUUID } from 'node:crypto';

// Secrets carry a short prefix so that log redaction can recognise them wherever they appear.
export const secretPrefixes = Object.freeze({
  serviceToken: 'qbs',
  websocketTicket: 'qbt',
  signInFlow: 'qbf',
  approval: 'qba',
  invitationToken: 'qbi',
});

export function newSecret(prefix) {
  return `${prefix}_${randomBytes(32).toString('base64url')}`;
}

export function newId(prefix) {
  return `${prefix}-${randomUUID()}`;
}

// Secrets are kept only as digests, so a dump of the in-memory state holds no usable token.
export function digestOf(secret) {
  return createHash('sha256').update(secret).digest('hex');
}
