// Browsers may call the service only from the program's own scheme and from loopback pages (the
// test harness and a local development server). Requests without an Origin header (the native
// client, curl) are not affected.
const programOrigin = 'quorbital://app';
const loopbackOrigin = /^https?:\/\/(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|localhost|\[::1\])(:\d{1,5})?$/;

export const allowedRequestHeaders = ['authorization', 'content-type', 'x-quorbital-team-id'];
const allowedMethods = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'OPTIONS'];

export function isAllowedOrigin(origin) {
  return origin === programOrigin || loopbackOrigin.test(origin);
}

// Headers that admit an allowed origin on an ordinary response.
export function corsResponseHeaders(origin) {
  if (!origin || !isAllowedOrigin(origin)) return {};
  return { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' };
}

// The answer to a preflight request: the headers to send, or undefined to refuse it.
export function preflightHeaders(req) {
  const origin = req.headers.origin;
  if (!origin || !isAllowedOrigin(origin)) return undefined;
  const method = String(req.headers['access-control-request-method'] || '').toUpperCase();
  if (!allowedMethods.includes(method)) return undefined;
  const requested = String(req.headers['access-control-request-headers'] || '')
    .split(',')
    .map((header) => header.trim().toLowerCase())
    .filter(Boolean);
  if (!requested.every((header) => allowedRequestHeaders.includes(header))) return undefined;
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Methods': allowedMethods.join(', '),
    'Access-Control-Allow-Headers': 'Authorization, Content-Type, X-Quorbital-Team-Id',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}
