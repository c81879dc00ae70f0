import { badRequest, forbidden, notFound, permissionDenied } from '../http/errors.js';
import { scopeKey } from '../store/state.js';
import { roleOf } from '../store/teams.js';

export const allPermissions = [
  'config:update',
  'providers:create',
  'providers:update',
  'providers:delete',
  'cache:clear',
  'mcp:commands',
  'host:local-models',
  'host:browse',
  'directories:browse',
  'knowledge:update',
  'projects:delete',
];
const memberPermissions = ['knowledge:update'];
const keyPattern = /^[A-Z][A-Z0-9_]*$/;
const maxEntries = 200;
// Settings the service itself needs: deleting one is answered with ok false and the reason.
const requiredKeys = new Map([['WORKSPACE_DIR', 'The workspace folder is required by the service']]);
// The token-signing secret: never written or deleted over the API, and answered masked.
const signingSecretKey = 'JWT_SECRET';

function refuseSigningSecret(key) {
  if (key === signingSecretKey) throw forbidden('Protected setting', 'protected_setting', `${signingSecretKey} cannot be changed`);
}

// Owners and admins of a team, and every user outside teams, hold every permission.
export function permissionsIn(state, scope) {
  const granted = state.permissionOverrides.get(`${scope.teamId ?? ''}|${scope.userId}`);
  if (granted) return granted;
  if (!scope.teamId) return allPermissions;
  const role = roleOf(state, scope.teamId, scope.userId);
  return role === 'owner' || role === 'admin' ? allPermissions : memberPermissions;
}

function parseEntries(body) {
  if (!Array.isArray(body)) throw badRequest('The body must be a list of {key, value} entries');
  if (body.length === 0 || body.length > maxEntries) throw badRequest(`Send from 1 to ${maxEntries} entries`);
  return body.map((entry, index) => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) {
      throw badRequest(`entries[${index}] must be an object`);
    }
    if (typeof entry.key !== 'string') throw badRequest(`entries[${index}].key must be a string`);
    const key = entry.key.trim().toUpperCase();
    if (!keyPattern.test(key) || key.length > 100) {
      throw badRequest(`entries[${index}].key must be an identifier of letters, digits and "_"`);
    }
    if (!('value' in entry)) throw badRequest(`entries[${index}].value is required`);
    return { key, value: entry.value };
  });
}

export function configRoutes(svc) {
  const { state, clock } = svc;
  // When each entry was last written, per configuration map; seeded entries count from first sight.
  const writtenAt = new WeakMap();

  function timesOf(config) {
    if (!writtenAt.has(config)) writtenAt.set(config, new Map());
    return writtenAt.get(config);
  }

  function configOf(scope) {
    const key = scopeKey(scope);
    if (!state.configs.has(key)) state.configs.set(key, new Map());
    return state.configs.get(key);
  }

  function requirePermission(scope, permission) {
    if (!permissionsIn(state, scope).includes(permission)) throw permissionDenied(permission);
  }

  function listOf(config) {
    const times = timesOf(config);
    return [...config].map(([key, value]) => {
      if (!times.has(key)) times.set(key, clock.iso());
      return { key, value: key === signingSecretKey ? '********' : value, updatedAt: times.get(key) };
    });
  }

  return [
    {
      method: 'GET',
      path: '/config',
      access: 'session',
      handler: ({ scope }) => ({ body: listOf(configOf(scope)) }),
    },
    {
      method: 'POST',
      path: '/config',
      access: 'session',
      handler: ({ scope, body }) => {
        requirePermission(scope, 'config:update');
        const entries = parseEntries(body);
        for (const { key } of entries) refuseSigningSecret(key);
        const config = configOf(scope);
        for (const { key, value } of entries) {
          config.set(key, value);
          timesOf(config).set(key, clock.iso());
        }
        return { body: { ok: true, data: entries } };
      },
    },
    {
      method: 'GET',
      path: '/config/access',
      access: 'session',
      handler: ({ scope }) => ({
        body: {
          permissions: permissionsIn(state, scope),
          teamId: scope.teamId,
          role: scope.teamId ? roleOf(state, scope.teamId, scope.userId) : 'owner',
        },
      }),
    },
    {
      method: 'DELETE',
      path: '/config/:key',
      access: 'session',
      handler: ({ scope, params }) => {
        requirePermission(scope, 'config:update');
        const key = params.key.trim().toUpperCase();
        refuseSigningSecret(key);
        const config = configOf(scope);
        if (!config.has(key)) throw notFound('Config not found', `No setting named ${key}`);
        if (requiredKeys.has(key)) return { body: { ok: false, statusText: requiredKeys.get(key) } };
        config.delete(key);
        timesOf(config).delete(key);
        return { body: { ok: true, statusText: 'Deleted' } };
      },
    },
  ];
}
