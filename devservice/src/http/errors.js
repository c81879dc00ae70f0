// A refusal with its HTTP status and error body {error, details, code, message}.
export class HttpError extends Error {
  constructor(status, body, headers = {}) {
    super(body.error);
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}

function body(error, { details, code, message } = {}) {
  const result = { error };
  if (details !== undefined) result.details = details;
  if (code !== undefined) result.code = code;
  if (message !== undefined) result.message = message;
  return result;
}

export const badRequest = (details, error = 'Invalid request') => new HttpError(400, body(error, { details }));

export const notFound = (error = 'Not found', details) => new HttpError(404, body(error, { details, code: 'not_found' }));

export const forbidden = (error, code, details) => new HttpError(403, body(error, { code, details }));

export const conflict = (error, code, details) => new HttpError(409, body(error, { code, details }));

export const methodNotAllowed = (allowed) =>
  new HttpError(405, body('Method not allowed', { details: `Allowed: ${allowed.join(', ')}` }), {
    Allow: allowed.join(', '),
  });

export const payloadTooLarge = (limit) =>
  new HttpError(413, body('Request body too large', { details: `The limit is ${limit} bytes` }), {
    Connection: 'close',
  });

export const unsupportedMediaType = () =>
  new HttpError(415, body('Unsupported media type', { details: 'Send the request body as application/json' }));

const sessionRefusals = {
  unauthorized: [401, 'Unauthorized', 'Sign in to continue.'],
  service_session_invalid: [401, 'Invalid service session', 'The service session is not valid. Sign in again.'],
  service_session_expired: [401, 'Service session expired', 'The service session has expired. Sign in again.'],
  service_session_revoked: [401, 'Service session revoked', 'The service session was ended. Sign in again.'],
  identity_invalid: [401, 'Identity no longer valid', 'This account is no longer known to the service.'],
  identity_unavailable: [503, 'Identity provider unavailable', 'The account provider is unreachable. Try again later.'],
};

export function sessionError(code) {
  const [status, error, message] = sessionRefusals[code];
  return new HttpError(status, body(error, { code, message }));
}

export function teamForbidden(teamId) {
  return forbidden('Team access denied', 'team_forbidden', `You are not a member of team ${teamId}`);
}

export function permissionDenied(permission) {
  return forbidden('Permission denied', 'permission_denied', `${permission} is required`);
}
