import { badRequest, HttpError, permissionDenied } from '../http/errors.js';
import { booleanField, enumField, integerField, objectBody, stringField } from '../http/validate.js';
import { roleOf } from '../store/teams.js';

const updaterRoles = new Set(['owner', 'admin']);

// A simulated self-update of the service: downloading, installing, a short restart (sockets
// dropped, 503 answers), then "completed" or "failed". The fixture sets what the next run does.
export function createServerUpdate(svc) {
  const timers = new Set();
  let status;
  let plan;
  let restartingUntil = 0;

  function reset() {
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
    restartingUntil = 0;
    status = {
      supported: true,
      currentVersion: svc.options.version,
      latestVersion: svc.options.version,
      updateAvailable: false,
      state: 'idle',
      message: '',
      statusUpdatedAt: svc.clock.iso(),
    };
    plan = { downloadMs: 300, installMs: 300, restartMs: 300, outcome: 'completed' };
  }

  function later(ms, step) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      step();
    }, ms);
    timers.add(timer);
  }

  function enter(state, message = '') {
    Object.assign(status, { state, message, statusUpdatedAt: svc.clock.iso() });
  }

  function start() {
    enter('downloading');
    later(plan.downloadMs, () => {
      enter('installing');
      later(plan.installMs, () => {
        restartingUntil = Date.now() + plan.restartMs;
        svc.sockets.disconnectWhere(() => true);
        later(plan.restartMs, () => {
          if (plan.outcome === 'completed') {
            Object.assign(status, { currentVersion: status.latestVersion, updateAvailable: false });
            enter('completed');
          } else {
            enter('failed', plan.failureMessage ?? '');
          }
        });
      });
    });
  }

  reset();
  return {
    reset,
    start,
    status: () => status,
    restarting: () => Date.now() < restartingUntil,
    running: () => status.state === 'downloading' || status.state === 'installing' || Date.now() < restartingUntil,
    configure(input) {
      const supported = booleanField(input, 'supported');
      const currentVersion = stringField(input, 'currentVersion', { maxLength: 100 });
      const latestVersion = stringField(input, 'latestVersion', { allowEmpty: true, maxLength: 100 });
      const state = stringField(input, 'state', { maxLength: 40 });
      const message = stringField(input, 'message', { allowEmpty: true, maxLength: 2000 });
      const statusUpdatedAt = stringField(input, 'statusUpdatedAt', { maxLength: 40 });
      if (statusUpdatedAt && Number.isNaN(Date.parse(statusUpdatedAt))) throw badRequest('statusUpdatedAt must be an ISO date');
      if (supported !== undefined) status.supported = supported;
      if (currentVersion !== undefined) status.currentVersion = currentVersion;
      if (latestVersion !== undefined) status.latestVersion = latestVersion;
      if (state !== undefined) status.state = state;
      if (message !== undefined) status.message = message;
      status.statusUpdatedAt = statusUpdatedAt ?? status.statusUpdatedAt;
      status.updateAvailable = Boolean(status.latestVersion) && status.latestVersion !== status.currentVersion;
      for (const key of ['downloadMs', 'installMs', 'restartMs']) {
        const ms = integerField(input, key, { max: 60_000 });
        if (ms !== undefined) plan[key] = ms;
      }
      plan.outcome = enumField(input, 'outcome', ['completed', 'failed']) ?? plan.outcome;
      plan.failureMessage = stringField(input, 'failureMessage', { allowEmpty: true, maxLength: 2000 }) ?? plan.failureMessage;
      return status;
    },
  };
}

function requireUpdater(state, scope) {
  if (scope.teamId && !updaterRoles.has(roleOf(state, scope.teamId, scope.userId))) throw permissionDenied('server:update');
}

const restarting = () => new HttpError(503, { error: 'Service restarting', message: 'The service is restarting after an update.' });

// GET /updates/server: the update status; POST: starts an update when one is available.
export function serverUpdateRoutes(svc) {
  const { state, serverUpdate } = svc;
  return [
    {
      method: 'GET',
      path: '/updates/server',
      access: 'session',
      handler: ({ scope }) => {
        requireUpdater(state, scope);
        if (serverUpdate.restarting()) throw restarting();
        return { body: serverUpdate.status() };
      },
    },
    {
      method: 'POST',
      path: '/updates/server',
      access: 'session',
      handler: ({ scope }) => {
        requireUpdater(state, scope);
        if (serverUpdate.restarting()) throw restarting();
        if (!serverUpdate.status().supported) throw badRequest('This service cannot update itself', 'Updates not supported');
        if (!serverUpdate.running()) serverUpdate.start();
        return { status: 202, body: serverUpdate.status() };
      },
    },
  ];
}

// Test control: POST /__fixture/server-update {supported?, currentVersion?, latestVersion?, state?,
// message?, statusUpdatedAt?, downloadMs?, installMs?, restartMs?, outcome?, failureMessage?}.
export function serverUpdateFixtureRoutes(svc) {
  return [{ method: 'POST', path: '/__fixture/server-update', handler: ({ body }) => ({ body: svc.serverUpdate.configure(objectBody(body)) }) }];
}
