import { HttpError, notFound, permissionDenied } from '../http/errors.js';
import { arrayField, objectBody, stringField } from '../http/validate.js';
import { scopeKey } from '../store/state.js';
import { permissionsIn } from './config.js';

const roles = ['embedding', 'systemOne'];
const startMs = 300;
const labels = { embedding: 'Embedding model', systemOne: 'Understanding model' };

function stoppedServer(role) {
  return { role, label: labels[role], status: 'stopped', errorCode: null, model: null, modelPath: null, port: null, pid: null, startedAt: null };
}

// The llama-server processes the service runs on its own computer: listed, stopped and
// (re)started; each change is announced as "local-model:servers".
export function localModelServerRoutes(svc) {
  const { state, clock, events } = svc;

  function serversOf(scope) {
    const key = scopeKey(scope);
    if (!state.localModelServers.has(key)) state.localModelServers.set(key, { servers: roles.map(stoppedServer), failingStart: null });
    return state.localModelServers.get(key);
  }

  function allowed(scope) {
    if (!permissionsIn(state, scope).includes('host:local-models')) throw permissionDenied('host:local-models');
    return serversOf(scope);
  }

  const audienceOf = (scope) => (scope.teamId ? { teamId: scope.teamId } : { teamId: null, userId: scope.userId });
  const announce = (scope, entry) => events.publish({ type: 'local-model:servers', data: { servers: entry.servers }, audience: audienceOf(scope) });

  function serverAt(entry, role) {
    const server = entry.servers.find((candidate) => candidate.role === role);
    if (!server) throw notFound('Local model server not found', `No server for role ${role}`);
    return server;
  }

  return [
    {
      method: 'GET',
      path: '/config/local-models/servers',
      access: 'session',
      handler: ({ scope }) => ({ body: { servers: allowed(scope).servers } }),
    },
    {
      method: 'POST',
      path: '/config/local-models/servers/:role/stop',
      access: 'session',
      handler: ({ scope, params }) => {
        const entry = allowed(scope);
        Object.assign(serverAt(entry, params.role), { status: 'stopped', pid: null, port: null, startedAt: null, errorCode: null });
        announce(scope, entry);
        return { body: { servers: entry.servers } };
      },
    },
    {
      method: 'POST',
      path: '/config/local-models/servers/:role/restart',
      access: 'session',
      handler: ({ scope, params }) => {
        const entry = allowed(scope);
        const server = serverAt(entry, params.role);
        if (entry.failingStart === server.role) {
          throw new HttpError(500, { error: 'llama-server did not start', code: 'SERVER_START_FAILED' });
        }
        Object.assign(server, { status: 'starting', errorCode: null, pid: null, startedAt: null });
        announce(scope, entry);
        setTimeout(() => {
          if (server.status !== 'starting') return;
          Object.assign(server, { status: 'running', pid: 4242, port: server.port ?? 8089, startedAt: clock.iso() });
          announce(scope, entry);
        }, startMs);
        return { body: { servers: entry.servers } };
      },
    },
  ];
}

// Test control: POST /__fixture/local-model-servers {scope {userId, teamId}, servers, failingStart?}
// replaces a scope's server list; `failingStart` names the role whose start answers 500.
export function localModelServerFixtureRoutes(svc) {
  return [{
    method: 'POST',
    path: '/__fixture/local-model-servers',
    handler: ({ body }) => {
      const input = objectBody(body);
      const scope = objectBody(input.scope);
      const servers = (arrayField(input, 'servers', { required: true, maxItems: 10 }) ?? []).map((server) => ({ ...stoppedServer(server.role), ...server }));
      const failingStart = stringField(input, 'failingStart', { maxLength: 40 }) ?? null;
      svc.state.localModelServers.set(scopeKey({ userId: scope.userId ?? null, teamId: scope.teamId ?? null }), { servers, failingStart });
      return { body: { ok: true } };
    },
  }];
}
