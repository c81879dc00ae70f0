import { bearerToken, requireSession, sessionForToken } from '../auth/sessions.js';
import { maskSecretFields } from '../log/redact.js';
import { membershipOf } from '../store/teams.js';
import { defaultBodyLimit, parseJsonBody, readBody } from './body.js';
import { HttpError, teamForbidden } from './errors.js';
import { sendBytes, sendJson } from './respond.js';

const teamHeader = 'x-quorbital-team-id';

function ruleMatches(rule, method, path) {
  if (rule.method && rule.method !== method) return false;
  if (!rule.path) return true;
  return rule.path.endsWith('*') ? path.startsWith(rule.path.slice(0, -1)) : rule.path === path;
}

// Takes the first rule that names this request and uses one of its turns up.
function takeRule(rules, method, path) {
  const index = rules.findIndex((rule) => ruleMatches(rule, method, path));
  if (index < 0) return undefined;
  const rule = rules[index];
  rule.remaining -= 1;
  if (rule.remaining <= 0) rules.splice(index, 1);
  return rule;
}

function sessionNamedBy(state, authorization) {
  const token = bearerToken(authorization);
  if (!token) return null;
  return sessionForToken(state, token)?.id ?? 'unknown';
}

function scopeOf(state, session, req) {
  const teamId = String(req.headers[teamHeader] ?? '').trim() || null;
  if (teamId && !membershipOf(state, teamId, session.userId)) throw teamForbidden(teamId);
  return { userId: session.userId, teamId };
}

// Serves one API request: injected delays and failures first, then the route with its body and,
// for session routes, the bearer session and the team scope.
export async function dispatchApi({ svc, router, req, res, path, apiPath, query, responseHeaders }) {
  const { state, clock, control } = svc;
  const method = req.method;
  const entry = {
    method,
    path,
    query: maskSecretFields(Object.fromEntries(query)),
    teamHeader: req.headers[teamHeader] ?? null,
    session: sessionNamedBy(state, req.headers.authorization),
    body: undefined,
    status: 0,
  };
  const reply = (status, body, headers = {}) => {
    entry.status = status;
    sendJson(res, status, body, { ...responseHeaders, ...headers });
  };

  try {
    const delay = takeRule(control.delayRules, method, path);
    if (delay) await new Promise((resolve) => setTimeout(resolve, delay.ms));
    const failure = takeRule(control.failRules, method, path);
    if (failure) {
      reply(failure.status, failure.body);
      return entry;
    }
    const { route, params } = router.match(method, apiPath);
    if (route.maskPath) entry.path = route.maskPath(path);
    const raw = await readBody(req, route.bodyLimit ?? defaultBodyLimit);
    const body = route.rawBody ? raw : parseJsonBody(raw, req.headers['content-type']);
    entry.body = route.rawBody ? { bytes: raw.length } : maskSecretFields(route.logBody ? route.logBody(body) : body);
    const ctx = { req, params, query, body };
    if (route.access === 'session') {
      ctx.session = requireSession(state, clock, req.headers.authorization);
      ctx.scope = scopeOf(state, ctx.session, req);
    }
    const result = await route.handler(ctx);
    if (result.bytes) {
      entry.status = result.status ?? 200;
      sendBytes(res, entry.status, result.bytes, result.contentType, { ...responseHeaders, ...result.headers });
    } else {
      reply(result.status ?? 200, result.body);
    }
  } catch (error) {
    if (error instanceof HttpError) {
      reply(error.status, error.body, error.headers);
    } else {
      svc.log.error('http', `${method} ${entry.path} failed: ${error.stack ?? error}`);
      reply(500, { error: 'Internal server error' });
    }
  }
  return entry;
}

// Serves a request of a route table without sessions (fixtures): JSON in, JSON out.
export async function dispatchPlain({ router, req, res, path, query, responseHeaders, log }) {
  try {
    const { route, params } = router.match(req.method, path);
    const body = parseJsonBody(await readBody(req, defaultBodyLimit), req.headers['content-type']);
    const result = await route.handler({ req, params, query, body });
    sendJson(res, result.status ?? 200, result.body, responseHeaders);
  } catch (error) {
    if (error instanceof HttpError) {
      sendJson(res, error.status, error.body, { ...responseHeaders, ...error.headers });
    } else {
      log.error('http', `${req.method} ${path} failed: ${error.stack ?? error}`);
      sendJson(res, 500, { error: 'Internal server error' }, responseHeaders);
    }
  }
}
