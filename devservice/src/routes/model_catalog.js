import { badRequest, notFound, permissionDenied } from '../http/errors.js';
import { booleanField, integerField, objectBody, objectField, stringField } from '../http/validate.js';
import { newId } from '../ids.js';
import { scopeKey } from '../store/state.js';
import { publicProvider } from './agent_providers.js';
import { permissionsIn } from './config.js';

const roleNames = ['fast', 'simple', 'medium', 'complex'];
const maxContextLength = 100_000_000;

// Every scope starts with the same two providers: a hosted router with prices and one model it no
// longer lists, and a local server whose models report nothing but their names.
function starterProviders(now) {
  return [
    { id: 'provider-openrouter', name: 'OpenRouter', type: 'openrouter', status: 'active', createdAt: now, updatedAt: now },
    { id: 'provider-local', name: 'Local models', type: 'local', status: 'active', createdAt: now, updatedAt: now },
  ];
}

function detected(id, { name = id, contextLength, supportsImages, pricing, missing = false }) {
  return {
    id,
    name,
    detectedContextLength: contextLength ?? null,
    detectedSupportsImages: supportsImages ?? null,
    overrideContextLength: null,
    overrideSupportsImages: null,
    pricing: pricing ?? null,
    missing,
  };
}

function starterModels(now) {
  return new Map([
    ['provider-openrouter', {
      syncedAt: now,
      lastError: null,
      models: [
        detected('anthropic/claude-sonnet-4', {
          contextLength: 200_000, supportsImages: true, pricing: { input: 3, output: 15, cacheRead: 0.3, cacheWrite: 3.75 },
        }),
        detected('openai/gpt-4.1-mini', { contextLength: 1_047_576, supportsImages: true, pricing: { input: 0.4, output: 1.6 } }),
        detected('qwen/qwen3-coder', { contextLength: 262_144, supportsImages: false, pricing: { input: 0.2, output: 0.8 } }),
        detected('mistralai/mistral-retired', { contextLength: 32_000, supportsImages: false, missing: true }),
      ],
    }],
    ['provider-local', {
      syncedAt: null,
      lastError: null,
      models: [detected('qwen2.5-coder-7b', { name: 'Qwen2.5 Coder 7B' })],
    }],
  ]);
}

// The providers, model lists and registries of a scope, made on first use.
export function modelCatalogOf({ state, clock }, scope) {
  const key = scopeKey(scope);
  if (!state.modelCatalogs.has(key)) {
    const now = clock.iso();
    state.modelCatalogs.set(key, { providers: starterProviders(now), models: starterModels(now), registries: [] });
  }
  return state.modelCatalogs.get(key);
}

const defaultContextLength = 8192;

// The model as the interface sees it: the override wins over what the provider reported, which
// wins over the service's default.
function publicModel(model) {
  const contextOverridden = model.overrideContextLength !== null;
  const imagesOverridden = model.overrideSupportsImages !== null;
  return {
    id: model.id,
    name: model.name,
    contextLength: contextOverridden ? model.overrideContextLength : (model.detectedContextLength ?? defaultContextLength),
    contextSource: contextOverridden ? 'override' : model.detectedContextLength !== null ? 'provider' : 'default',
    overrideContextLength: model.overrideContextLength,
    supportsImages: imagesOverridden ? model.overrideSupportsImages : (model.detectedSupportsImages ?? false),
    imagesSource: imagesOverridden ? 'override' : model.detectedSupportsImages !== null ? 'provider' : 'default',
    overrideSupportsImages: model.overrideSupportsImages,
    ...(model.pricing ? { pricing: model.pricing } : {}),
    ...(model.missing ? { missing: true } : {}),
  };
}

const publicList = (list) => ({ models: list.models.map(publicModel), syncedAt: list.syncedAt, lastError: list.lastError });

function parseRoles(value) {
  if (value === undefined || value === null) return {};
  if (typeof value !== 'object' || Array.isArray(value)) throw badRequest('roles must be an object');
  const roles = {};
  for (const [role, choice] of Object.entries(value)) {
    if (!roleNames.includes(role)) throw badRequest(`roles.${role} is not a role; use ${roleNames.join(', ')}`);
    if (choice === null) continue;
    const input = objectField(value, role);
    roles[role] = {
      provider: stringField(input, 'provider', { required: true, maxLength: 200 }),
      model: stringField(input, 'model', { required: true, maxLength: 500 }),
    };
  }
  return roles;
}

// Agent providers, their model lists with per-model overrides, connection tests and the named
// role-to-model registries, kept per scope.
export function modelCatalogRoutes(svc) {
  const { state, clock, events } = svc;

  const catalogOf = (scope) => modelCatalogOf(svc, scope);

  function requirePermission(scope, permission) {
    if (!permissionsIn(state, scope).includes(permission)) throw permissionDenied(permission);
  }

  function modelListOf(scope, providerId) {
    const list = catalogOf(scope).models.get(providerId);
    if (!list) throw notFound('Provider not found', `No provider with id ${providerId}`);
    return list;
  }

  function modelNamed(list, input) {
    const id = stringField(input, 'model', { required: true, maxLength: 500 });
    const model = list.models.find((candidate) => candidate.id === id);
    if (!model) throw notFound('Model not found', `The provider does not list ${id}`);
    return model;
  }

  const audienceOf = (scope) => (scope.teamId ? { teamId: scope.teamId } : { teamId: null, userId: scope.userId });

  function registryAt(scope, id) {
    const registry = catalogOf(scope).registries.find((candidate) => candidate.id === id);
    if (!registry) throw notFound('Model registry not found', `No model registry with id ${id}`);
    return registry;
  }

  function registryFields(body) {
    const input = objectBody(body);
    return { name: stringField(input, 'name', { required: true, maxLength: 200 }), roles: parseRoles(input.roles) };
  }

  return [
    {
      method: 'GET',
      path: '/config/providers',
      access: 'session',
      handler: ({ scope }) => ({ body: catalogOf(scope).providers.map(({ name, status }) => ({ name, status })) }),
    },
    {
      method: 'GET',
      path: '/agent-providers',
      access: 'session',
      handler: ({ scope }) => ({ body: catalogOf(scope).providers.map(publicProvider) }),
    },
    {
      method: 'GET',
      path: '/config/providers/:provider/models',
      access: 'session',
      handler: ({ scope, params }) => ({ body: publicList(modelListOf(scope, params.provider)) }),
    },
    {
      method: 'POST',
      path: '/config/providers/:provider/models/refresh',
      access: 'session',
      handler: ({ scope, params }) => {
        requirePermission(scope, 'providers:update');
        const list = modelListOf(scope, params.provider);
        list.syncedAt = clock.iso();
        list.lastError = null;
        events.publish({
          type: 'provider-models:synced',
          data: { providerId: params.provider, syncedAt: list.syncedAt },
          audience: audienceOf(scope),
        });
        return { body: publicList(list) };
      },
    },
    {
      method: 'PUT',
      path: '/config/providers/:provider/models/override',
      access: 'session',
      handler: ({ scope, params, body }) => {
        requirePermission(scope, 'config:update');
        const input = objectBody(body);
        const model = modelNamed(modelListOf(scope, params.provider), input);
        const changesContext = 'contextLength' in input;
        const changesImages = 'supportsImages' in input;
        if (changesContext === changesImages) throw badRequest('Send either contextLength or supportsImages');
        if (changesContext) model.overrideContextLength = integerField(input, 'contextLength', { min: 1, max: maxContextLength }) ?? null;
        else model.overrideSupportsImages = booleanField(input, 'supportsImages') ?? null;
        return { body: publicModel(model) };
      },
    },
    {
      method: 'DELETE',
      path: '/config/providers/:provider/models/override',
      access: 'session',
      handler: ({ scope, params, body }) => {
        requirePermission(scope, 'config:update');
        const model = modelNamed(modelListOf(scope, params.provider), objectBody(body));
        model.overrideContextLength = null;
        return { body: publicModel(model) };
      },
    },
    {
      method: 'POST',
      path: '/config/providers/:provider/models/test',
      access: 'session',
      handler: ({ scope, params, body }) => {
        const list = modelListOf(scope, params.provider);
        const id = stringField(objectBody(body), 'model', { required: true, maxLength: 500 });
        const model = list.models.find((candidate) => candidate.id === id);
        if (!model || model.missing) {
          throw badRequest(`The provider does not offer ${id}`, 'The model did not answer');
        }
        return { body: { ok: true, model: id } };
      },
    },
    {
      method: 'GET',
      path: '/config/model-registries',
      access: 'session',
      handler: ({ scope }) => ({ body: catalogOf(scope).registries }),
    },
    {
      method: 'POST',
      path: '/config/model-registries',
      access: 'session',
      handler: ({ scope, body }) => {
        requirePermission(scope, 'config:update');
        const now = clock.iso();
        const registry = { id: newId('registry'), ...registryFields(body), createdAt: now, updatedAt: now };
        catalogOf(scope).registries.push(registry);
        return { status: 201, body: registry };
      },
    },
    {
      method: 'PUT',
      path: '/config/model-registries/:id',
      access: 'session',
      handler: ({ scope, params, body }) => {
        requirePermission(scope, 'config:update');
        const registry = registryAt(scope, params.id);
        Object.assign(registry, registryFields(body), { updatedAt: clock.iso() });
        return { body: registry };
      },
    },
    {
      method: 'DELETE',
      path: '/config/model-registries/:id',
      access: 'session',
      handler: ({ scope, params }) => {
        requirePermission(scope, 'config:update');
        const catalog = catalogOf(scope);
        const registry = registryAt(scope, params.id);
        catalog.registries = catalog.registries.filter((candidate) => candidate !== registry);
        return { body: { ok: true } };
      },
    },
  ];
}
