import { badRequest, notFound, permissionDenied } from '../http/errors.js';
import { enumField, objectBody, stringField } from '../http/validate.js';
import { newId } from '../ids.js';
import { permissionsIn } from './config.js';
import { modelCatalogOf } from './model_catalog.js';

const providerTypes = ['local', 'openai', 'openrouter'];
const localServices = ['custom', 'lms', 'omlx'];

// A provider as the interface sees it: its key only as whether one is stored.
export function publicProvider({ apiKey, ...provider }) {
  return { ...provider, config: { ...(provider.config ?? {}) }, apiKeySet: typeof apiKey === 'string' && apiKey.length > 0 };
}

function urlOf(config) {
  const url = stringField(config, 'url', { maxLength: 2000 });
  if (url === undefined) return undefined;
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    throw badRequest('config.url must be an http(s) address with a host');
  }
  if (!['http:', 'https:'].includes(parsed.protocol) || !parsed.hostname) {
    throw badRequest('config.url must be an http(s) address with a host');
  }
  return url;
}

// The fields of a create or update; the key is kept apart from the config the interface reads.
function providerFields(body) {
  const input = objectBody(body);
  const name = stringField(input, 'name', { required: true, maxLength: 200 });
  const type = enumField(input, 'type', providerTypes) ?? 'local';
  const config = input.config === undefined ? {} : objectBody(input.config);
  const { apiKey: _key, ...shown } = config;
  const apiKey = stringField(config, 'apiKey', { maxLength: 1000, allowEmpty: true });
  const url = urlOf(config);
  if (type === 'local') enumField(config, 'service', localServices);
  return { name, type, config: { ...shown, ...(url === undefined ? {} : { url }) }, apiKey };
}

// Creating, editing and removing the model providers of a scope.
export function agentProviderRoutes(svc) {
  const { state, clock } = svc;

  function requirePermission(scope, permission) {
    if (!permissionsIn(state, scope).includes(permission)) throw permissionDenied(permission);
  }

  function providerAt(catalog, id) {
    const provider = catalog.providers.find((candidate) => candidate.id === id);
    if (!provider) throw notFound('Provider not found', `No provider with id ${id}`);
    return provider;
  }

  return [
    {
      method: 'POST',
      path: '/agent-providers',
      access: 'session',
      handler: ({ scope, body }) => {
        requirePermission(scope, 'providers:create');
        const { apiKey, ...fields } = providerFields(body);
        const now = clock.iso();
        const provider = { id: newId('provider'), ...fields, status: 'active', createdAt: now, updatedAt: now };
        if (apiKey) provider.apiKey = apiKey;
        const catalog = modelCatalogOf(svc, scope);
        catalog.providers.push(provider);
        catalog.models.set(provider.id, { syncedAt: null, lastError: null, models: [] });
        return { status: 201, body: publicProvider(provider) };
      },
    },
    {
      method: 'PATCH',
      path: '/agent-providers/:id',
      access: 'session',
      handler: ({ scope, params, body }) => {
        requirePermission(scope, 'providers:update');
        const provider = providerAt(modelCatalogOf(svc, scope), params.id);
        const { apiKey, ...fields } = providerFields(body);
        Object.assign(provider, fields, { updatedAt: clock.iso() });
        if (apiKey !== undefined) provider.apiKey = apiKey;
        return { body: publicProvider(provider) };
      },
    },
    {
      method: 'DELETE',
      path: '/agent-providers/:id',
      access: 'session',
      handler: ({ scope, params }) => {
        requirePermission(scope, 'providers:delete');
        const catalog = modelCatalogOf(svc, scope);
        const provider = providerAt(catalog, params.id);
        catalog.providers = catalog.providers.filter((candidate) => candidate !== provider);
        catalog.models.delete(provider.id);
        return { body: { ok: true } };
      },
    },
  ];
}
