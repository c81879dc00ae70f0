import { setTimeout as sleep } from 'node:timers/promises';
import { conflict, permissionDenied } from '../http/errors.js';
import { enumField, objectBody } from '../http/validate.js';
import { scopeKey } from '../store/state.js';
import { permissionsIn } from './config.js';

// The model files the service runs on its own computer. A download is simulated: after a short
// start it reports an unknown total (as a real transfer does before its headers), then four chunks,
// then the complete file, each as a `local-model:download-progress` event; the request answers when
// it ends.
const chunkCount = 4;
const chunkDelayMs = 60;

const embeddingModel = { model: 'nomic-embed-text-v1.5', revision: 'q8_0', file: 'nomic-embed-text-v1.5.Q8_0.gguf', sizeBytes: 146_145_056 };
const understandingModels = {
  small: { model: 'qwen3-1.7b-instruct', file: 'qwen3-1.7b-instruct.Q4_K_M.gguf', sizeBytes: 1_107_409_472 },
  medium: { model: 'qwen3-4b-instruct', file: 'qwen3-4b-instruct.Q4_K_M.gguf', sizeBytes: 2_497_281_120 },
};
const understandingSizes = Object.keys(understandingModels);

// Path segment → the model name of events and progress records.
const kinds = { embedding: 'embedding', 'system-one': 'systemOne' };

const idle = () => ({ status: 'idle', downloadedBytes: 0, totalBytes: 0 });

export function localModelRoutes(svc) {
  const { state, events } = svc;

  function modelsOf(scope) {
    const key = scopeKey(scope);
    if (!state.localModels.has(key)) {
      state.localModels.set(key, { downloaded: new Set(), progress: { embedding: idle(), systemOne: idle() } });
    }
    return state.localModels.get(key);
  }

  function requireHostAccess(scope) {
    if (!permissionsIn(state, scope).includes('host:local-models')) throw permissionDenied('host:local-models');
  }

  const modelsDir = (scope) => `${state.configs.get(scopeKey(scope))?.get('WORKSPACE_DIR') ?? '/var/lib/quorbital'}/.models`;
  const audienceOf = (scope) => (scope.teamId ? { teamId: scope.teamId } : { teamId: null, userId: scope.userId });

  function fileOf(kind, size) {
    return kind === 'embedding' ? embeddingModel : understandingModels[size];
  }

  async function download(scope, kind, size) {
    const local = modelsOf(scope);
    const id = kind === 'embedding' ? 'embedding' : `systemOne:${size}`;
    const { sizeBytes } = fileOf(kind, size);
    const progress = local.progress[kind];
    const report = (status, downloadedBytes, totalBytes) => {
      Object.assign(progress, { status, downloadedBytes, totalBytes });
      events.publish({
        type: 'local-model:download-progress',
        data: { model: kind, ...(size ? { size } : {}), status, downloadedBytes, totalBytes },
        audience: audienceOf(scope),
      });
    };
    Object.assign(progress, { status: 'downloading', downloadedBytes: 0, totalBytes: 0 });
    await sleep(chunkDelayMs);
    report('downloading', 0, 0);
    for (let chunk = 1; chunk <= chunkCount; chunk += 1) {
      await sleep(chunkDelayMs);
      report('downloading', Math.floor((sizeBytes * chunk) / (chunkCount + 1)), sizeBytes);
    }
    await sleep(chunkDelayMs);
    local.downloaded.add(id);
    report('complete', sizeBytes, sizeBytes);
  }

  const downloadRoute = (segment) => ({
    method: 'POST',
    path: `/config/local-models/${segment}/download`,
    access: 'session',
    handler: async ({ scope, body }) => {
      requireHostAccess(scope);
      const kind = kinds[segment];
      const size = kind === 'systemOne' ? (enumField(objectBody(body, { optional: true }), 'size', understandingSizes) ?? 'small') : undefined;
      if (modelsOf(scope).progress[kind].status === 'downloading') {
        throw conflict('Download already running', 'download_running', 'Wait until the running download of this model ends');
      }
      await download(scope, kind, size);
      return { body: { ok: true, model: fileOf(kind, size).model } };
    },
  });

  const progressRoute = (segment) => ({
    method: 'GET',
    path: `/config/local-models/${segment}/download-progress`,
    access: 'session',
    handler: ({ scope }) => ({ body: { ...modelsOf(scope).progress[kinds[segment]] } }),
  });

  return [
    downloadRoute('embedding'),
    downloadRoute('system-one'),
    progressRoute('embedding'),
    progressRoute('system-one'),
    {
      method: 'GET',
      path: '/config/local-models/embedding',
      access: 'session',
      handler: ({ scope }) => {
        const downloaded = modelsOf(scope).downloaded.has('embedding');
        return {
          body: {
            model: embeddingModel.model,
            revision: embeddingModel.revision,
            modelPath: `${modelsDir(scope)}/${embeddingModel.file}`,
            downloaded,
            sizeBytes: downloaded ? embeddingModel.sizeBytes : null,
          },
        };
      },
    },
    {
      method: 'GET',
      path: '/config/local-models/system-one',
      access: 'session',
      handler: ({ scope }) => {
        const { downloaded } = modelsOf(scope);
        return {
          body: {
            models: understandingSizes.map((size) => ({
              size,
              model: understandingModels[size].model,
              modelPath: `${modelsDir(scope)}/${understandingModels[size].file}`,
              downloaded: downloaded.has(`systemOne:${size}`),
              sizeBytes: understandingModels[size].sizeBytes,
            })),
          },
        };
      },
    },
  ];
}
