import { badRequest, methodNotAllowed, notFound } from './errors.js';

// Splits a raw (still encoded) path at "/" first and decodes each segment after, so an id sent as
// "a%2Fb" stays one segment.
export function pathSegments(rawPath) {
  return rawPath
    .split('/')
    .slice(1)
    .map((segment) => {
      try {
        return decodeURIComponent(segment);
      } catch {
        throw badRequest(`The path segment "${segment}" is not valid percent-encoding`, 'Invalid path');
      }
    });
}

function compile(route) {
  const parts = route.path
    .split('/')
    .slice(1)
    .map((part) => (part.startsWith(':') ? { param: part.slice(1) } : { literal: part }));
  return { ...route, parts };
}

function matchParts(parts, segments) {
  if (parts.length !== segments.length) return undefined;
  const params = {};
  for (let i = 0; i < parts.length; i += 1) {
    const part = parts[i];
    if (part.literal !== undefined) {
      if (part.literal !== segments[i]) return undefined;
    } else {
      if (segments[i].length === 0) return undefined;
      params[part.param] = segments[i];
    }
  }
  return params;
}

// Prefers the route whose first differing part is a literal: "/chat/sessions/drafts" over
// "/chat/sessions/:id".
function moreSpecific(a, b) {
  for (let i = 0; i < a.parts.length; i += 1) {
    const aLiteral = a.parts[i].literal !== undefined;
    const bLiteral = b.parts[i].literal !== undefined;
    if (aLiteral !== bLiteral) return aLiteral;
  }
  return false;
}

// A route table: {method, path ("/a/:param/b"), ...}. `match` answers the route and its decoded
// parameters, or throws 404 for an unknown path and 405 for a known path with another method.
export function createRouter(routes) {
  const compiled = routes.map(compile);
  return {
    match(method, rawPath) {
      const segments = pathSegments(rawPath);
      let best;
      const allowed = new Set();
      for (const route of compiled) {
        const params = matchParts(route.parts, segments);
        if (!params) continue;
        if (route.method !== method) {
          allowed.add(route.method);
          continue;
        }
        if (!best || moreSpecific(route, best.route)) best = { route, params };
      }
      if (best) return best;
      if (allowed.size > 0) throw methodNotAllowed([...allowed].sort());
      throw notFound('Not found', `No route for ${method} ${rawPath}`);
    },
    allowedMethods(rawPath) {
      const segments = pathSegments(rawPath);
      return [...new Set(compiled.filter((route) => matchParts(route.parts, segments)).map((r) => r.method))].sort();
    },
  };
}
