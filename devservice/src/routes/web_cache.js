import { permissionDenied } from '../http/errors.js';
import { integerField, objectBody } from '../http/validate.js';
import { permissionsIn } from './config.js';

const stepMs = 100;

// The service's cache of pages read from the web: its size, and clearing it file by file with a
// "cache:clear-progress" event after each step.
export function webCacheRoutes(svc) {
  const { state, events } = svc;

  function clear(scope) {
    const cache = state.webCache;
    const totalBytes = cache.bytes;
    const totalFiles = cache.files;
    const audience = scope.teamId ? { teamId: scope.teamId } : { teamId: null, userId: scope.userId };
    let removedFiles = 0;
    cache.clearing = true;
    const step = () => {
      removedFiles = Math.min(totalFiles, removedFiles + Math.max(1, Math.ceil(totalFiles / 4)));
      const done = removedFiles >= totalFiles;
      const freedBytes = totalFiles ? Math.round((totalBytes * removedFiles) / totalFiles) : totalBytes;
      if (done) Object.assign(cache, { bytes: 0, files: 0, clearing: false });
      events.publish({ type: 'cache:clear-progress', data: { totalBytes, freedBytes, totalFiles, removedFiles, done }, audience });
      if (!done) setTimeout(step, stepMs);
    };
    setTimeout(step, stepMs);
  }

  return [
    {
      method: 'GET',
      path: '/cache',
      access: 'session',
      handler: () => ({ body: { bytes: state.webCache.bytes, clearing: state.webCache.clearing } }),
    },
    {
      method: 'POST',
      path: '/cache/clear',
      access: 'session',
      handler: ({ scope }) => {
        if (!permissionsIn(state, scope).includes('cache:clear')) throw permissionDenied('cache:clear');
        if (!state.webCache.clearing) clear(scope);
        return { status: 202, body: { ok: true } };
      },
    },
  ];
}

// Test control: POST /__fixture/cache {bytes, files} sets the size of the web cache.
export function webCacheFixtureRoutes(svc) {
  return [{
    method: 'POST',
    path: '/__fixture/cache',
    handler: ({ body }) => {
      const input = objectBody(body);
      svc.state.webCache = {
        bytes: integerField(input, 'bytes', { min: 0, max: 1e12, required: true }),
        files: integerField(input, 'files', { min: 0, max: 1e6, required: true }),
        clearing: false,
      };
      return { body: { ok: true } };
    },
  }];
}
