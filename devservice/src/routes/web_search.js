import { badRequest, permissionDenied } from '../http/errors.js';
import { enumField, objectBody, stringField } from '../http/validate.js';
import { scopeKey } from '../store/state.js';
import { permissionsIn } from './config.js';
import { modelCatalogOf } from './model_catalog.js';

const backends = ['off', 'api', 'provider'];
const searchApis = ['jina', 'brave', 'tavily'];

// The scope's web search settings as the interface sees them: whether a key is stored, never the key.
function publicSettings({ apiKey, ...settings }) {
  return { ...settings, apiKeySet: typeof apiKey === 'string' && apiKey.length > 0 };
}

export function webSearchRoutes(svc) {
  const { state } = svc;

  function settingsOf(scope) {
    const key = scopeKey(scope);
    if (!state.webSearch.has(key)) state.webSearch.set(key, { backend: 'off', api: 'brave', providerId: null, model: null });
    return state.webSearch.get(key);
  }

  return [
    {
      method: 'GET',
      path: '/config/web-search',
      access: 'session',
      handler: ({ scope }) => ({ body: publicSettings(settingsOf(scope)) }),
    },
    {
      method: 'PUT',
      path: '/config/web-search',
      access: 'session',
      handler: ({ scope, body }) => {
        if (!permissionsIn(state, scope).includes('config:update')) throw permissionDenied('config:update');
        const input = objectBody(body);
        const settings = settingsOf(scope);
        const backend = enumField(input, 'backend', backends, { required: true });
        const next = { ...settings, backend };
        if (backend === 'api') {
          next.api = enumField(input, 'api', searchApis) ?? settings.api;
          const apiKey = stringField(input, 'apiKey', { maxLength: 1000 });
          if (apiKey !== undefined) next.apiKey = apiKey;
          if (!next.apiKey) throw badRequest('A search API needs its key');
        }
        if (backend === 'provider') {
          const providerId = stringField(input, 'providerId', { maxLength: 200 }) ?? null;
          if (providerId) {
            const provider = modelCatalogOf(svc, scope).providers.find((candidate) => candidate.id === providerId);
            if (!provider || !['openai', 'openrouter'].includes(provider.type)) {
              throw badRequest('The provider must be an OpenAI or OpenRouter one');
            }
          }
          next.providerId = providerId;
          next.model = stringField(input, 'model', { maxLength: 500 }) ?? null;
        }
        state.webSearch.set(scopeKey(scope), next);
        return { body: publicSettings(next) };
      },
    },
  ];
}
