import { defineStore } from 'pinia'
import { watch, type Ref } from 'vue'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import {
  isValidModelFormat, normalizeDownloadProgress, normalizeModelList,
  type AgentProvider, type ConfigEntry, type EmbeddingModelStatus, type LocalModelDownloadProgress, type LocalModelKind, type ModelRegistry,
  type ProviderModel, type ProviderModelList,
} from '../utils/model-catalog'
import { activeProfileKey, profileScopedState } from '../utils/profile-scoped-state'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../utils/service-errors'
import type { ServiceRequestOptions } from '../utils/service-request'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

const storeId = 'app-config'
const localModelSegments: Record<LocalModelKind, string> = { embedding: 'embedding', systemOne: 'system-one' }
const localModelNames: Record<LocalModelKind, string> = { embedding: 'embedding model', systemOne: 'understanding model' }

// Requests shared while they run, per profile (and provider).
const providersInFlight = new Map<string, Promise<AgentProvider[]>>()
const modelListsInFlight = new Map<string, Promise<ProviderModelList | null>>()

// How long a download waits for the realtime channel before it starts without it.
const channelWaitMs = 5000

const configKey = (key: string) => key.trim().toUpperCase()

/** Resolves once the channel is connected, or after `limitMs` without it. */
function untilConnected(connected: Readonly<Ref<boolean>>, limitMs: number): Promise<void> {
  if (connected.value) return Promise.resolve()
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer)
      stop()
      resolve()
    }
    const timer = setTimeout(done, limitMs)
    const stop = watch(connected, (now) => {
      if (now) done()
    })
  })
}

function byName(a: ModelRegistry, b: ModelRegistry): number {
  return a.name.localeCompare(b.name)
}

export const useAppConfigStore = defineStore(storeId, () => {
  const appConfigs = profileScopedState<ConfigEntry[]>(storeId, 'configs', () => [])
  const isLoading = profileScopedState(storeId, 'loading', () => false)
  const error = profileScopedState<string | null>(storeId, 'error', () => null)
  const providers = profileScopedState<AgentProvider[]>(storeId, 'providers', () => [])
  const providersLoaded = profileScopedState(storeId, 'providers-loaded', () => false)
  const modelLists = profileScopedState<Record<string, ProviderModelList>>(storeId, 'model-lists', () => ({}))
  const modelRegistries = profileScopedState<ModelRegistry[]>(storeId, 'model-registries', () => [])
  const profileKey = activeProfileKey()

  const api = <T>(path: string, options?: ServiceRequestOptions) => serviceApi().api<T>(path, options)

  /** Keeps the failure's text and reports it, unless the answer belongs to a profile left meanwhile. */
  function failed(operation: string, failure: unknown, text: string): void {
    if (failure instanceof StaleServiceProfileResponseError) return
    error.value = text
    reportUiDiagnostic('browser', failure, { operation })
  }

  async function attempt<T>(operation: string, text: string, fallback: T, work: () => Promise<T>): Promise<T> {
    error.value = null
    try {
      return await work()
    } catch (failure) {
      failed(operation, failure, text)
      return fallback
    }
  }

  async function whileLoading<T>(work: () => Promise<T>): Promise<T> {
    isLoading.value = true
    try {
      return await work()
    } finally {
      isLoading.value = false
    }
  }

  function storeEntries(entries: ConfigEntry[]): void {
    const next = [...appConfigs.value]
    for (const entry of entries) {
      const index = next.findIndex(existing => configKey(existing.key) === entry.key)
      if (index >= 0) next[index] = { ...next[index], ...entry }
      else next.push(entry)
    }
    appConfigs.value = next
  }

  async function fetchAppConfigs(): Promise<ConfigEntry[]> {
    error.value = null
    return whileLoading(async () => {
      try {
        const answer = await api<unknown>('/config')
        appConfigs.value = Array.isArray(answer) ? answer.filter((entry): entry is ConfigEntry => typeof entry?.key === 'string') : []
        return appConfigs.value
      } catch (failure) {
        failed('app_configs_fetch', failure, 'An error occurred while fetching configs')
        throw failure
      }
    })
  }

  function updateConfig(key: string, value: unknown): Promise<boolean> {
    const entry = { key: configKey(key), value }
    return whileLoading(() => attempt('app_config_update', 'An error occurred while updating config', false, async () => {
      await api('/config', { method: 'POST', body: [entry] })
      storeEntries([entry])
      return true
    }))
  }

  function bulkUpdateConfig(entries: ConfigEntry[]): Promise<boolean> {
    const sent = entries.map(entry => ({ key: configKey(entry.key), value: entry.value }))
    return whileLoading(() => attempt('app_configs_update', 'An error occurred while updating configs', false, async () => {
      await api('/config', { method: 'POST', body: sent })
      storeEntries(sent)
      return true
    }))
  }

  function deleteConfig(key: string): Promise<boolean> {
    const name = configKey(key)
    return whileLoading(() => attempt('app_config_delete', 'An error occurred while deleting config', false, async () => {
      const answer = await api<{ ok?: unknown, statusText?: unknown }>(servicePath`/config/${name}`, { method: 'DELETE' })
      if (answer?.ok !== true) throw new Error(`Failed to delete config: ${String(answer?.statusText ?? '')}`)
      appConfigs.value = appConfigs.value.filter(entry => configKey(entry.key) !== name)
      return true
    }))
  }

  function getConfigValue(key: string): unknown {
    const name = configKey(key)
    return appConfigs.value.find(entry => configKey(entry.key) === name)?.value
  }

  function getProviders(force = false): Promise<AgentProvider[]> {
    const profile = profileKey()
    if (!force && providersLoaded.value) return Promise.resolve(providers.value)
    const running = providersInFlight.get(profile)
    if (running && !force) return running
    const request = attempt('agent_providers_fetch', 'An error occurred while fetching agent-providers', [] as AgentProvider[], async () => {
      const answer = await api<unknown>('/agent-providers')
      const list = Array.isArray(answer) ? answer.filter((provider): provider is AgentProvider => typeof provider?.id === 'string') : []
      if (profileKey() === profile) {
        providers.value = list
        providersLoaded.value = true
        if (force) modelLists.value = {}
      }
      return list
    }).finally(() => {
      if (providersInFlight.get(profile) === request) providersInFlight.delete(profile)
    })
    providersInFlight.set(profile, request)
    return request
  }

  function getModelList(provider: string, force = false): Promise<ProviderModelList | null> {
    const cached = modelLists.value[provider]
    if (cached && !force) return Promise.resolve(cached)
    const flight = `${profileKey()}\n${provider}`
    const running = modelListsInFlight.get(flight)
    if (running && !force) return running
    const profile = profileKey()
    const request = attempt('provider_models_fetch', 'An error occurred while fetching models', null as ProviderModelList | null, async () => {
      const list = normalizeModelList(await api(servicePath`/config/providers/${provider}/models`))
      if (profileKey() === profile) modelLists.value = { ...modelLists.value, [provider]: list }
      return list
    }).finally(() => {
      if (modelListsInFlight.get(flight) === request) modelListsInFlight.delete(flight)
    })
    modelListsInFlight.set(flight, request)
    return request
  }

  async function getModels(provider: string, force = false): Promise<ProviderModel[]> {
    return (await getModelList(provider, force))?.models ?? []
  }

  async function refreshModels(provider: string): Promise<boolean> {
    const refreshed = await attempt('provider_models_refresh', 'Unable to refresh the model list', false, async () => {
      await api(servicePath`/config/providers/${provider}/models/refresh`, { method: 'POST' })
      return true
    })
    if (refreshed) await getModelList(provider, true)
    return refreshed
  }

  function replaceModel(provider: string, modelId: string, changes: Partial<ProviderModel>): void {
    const list = modelLists.value[provider]
    if (!list) return
    const models = list.models.map(model => (model.id === modelId ? { ...model, ...changes } : model))
    modelLists.value = { ...modelLists.value, [provider]: { ...list, models } }
  }

  function setModelContextOverride(provider: string, model: string, tokens: number | null): Promise<boolean> {
    const address = servicePath`/config/providers/${provider}/models/override`
    return attempt('provider_model_context_override', 'Unable to save the context window', false, async () => {
      const answer = tokens === null
        ? await api<ProviderModel>(address, { method: 'DELETE', body: { model } })
        : await api<ProviderModel>(address, { method: 'PUT', body: { model, contextLength: tokens } })
      replaceModel(provider, model, {
        contextLength: answer?.contextLength ?? tokens,
        contextSource: answer?.contextSource,
        overrideContextLength: answer?.overrideContextLength ?? tokens,
      })
      return true
    })
  }

  function setModelImagesOverride(provider: string, model: string, supportsImages: boolean | null): Promise<boolean> {
    const address = servicePath`/config/providers/${provider}/models/override`
    return attempt('provider_model_images_override', 'Unable to save whether the model reads images', false, async () => {
      const answer = await api<ProviderModel>(address, { method: 'PUT', body: { model, supportsImages } })
      replaceModel(provider, model, {
        supportsImages: answer?.supportsImages ?? supportsImages ?? undefined,
        imagesSource: answer?.imagesSource,
        overrideSupportsImages: answer?.overrideSupportsImages ?? supportsImages,
      })
      return true
    })
  }

  async function loadProviderModels(force = false): Promise<void> {
    const profile = profileKey()
    const list = await getProviders(force)
    if (profileKey() !== profile) return
    await Promise.all(list.map(provider => getModelList(provider.id, force)))
  }

  async function testModel(provider: string, model: string): Promise<boolean> {
    error.value = null
    try {
      await api(servicePath`/config/providers/${provider}/models/test`, { method: 'POST', body: { model } })
      return true
    } catch (failure) {
      failed('provider_model_test', failure, apiErrorText(failure, 'An error occurred while fetching model'))
      return false
    }
  }

  async function downloadLocalModel(kind: LocalModelKind, onProgress: (progress: LocalModelDownloadProgress) => void, size?: string): Promise<boolean> {
    const address = `/config/local-models/${localModelSegments[kind]}`
    const channel = useServiceEventStream()
    const stopFollowing = channel.onEvent('local-model:download-progress', (event) => {
      const data = event.data as { model?: unknown } | null
      if (data?.model === kind) onProgress(normalizeDownloadProgress(kind, data))
    })
    try {
      const downloaded = await attempt('local_model_download', `Unable to download the local ${localModelNames[kind]}`, false, async () => {
        await channel.connect()
        await untilConnected(channel.isConnected, channelWaitMs)
        await api(`${address}/download`, { method: 'POST', ...(size ? { body: { size } } : {}) })
        return true
      })
      if (downloaded) {
        try {
          onProgress(normalizeDownloadProgress(kind, await api(`${address}/download-progress`)))
        } catch (failure) {
          if (!(failure instanceof StaleServiceProfileResponseError)) reportUiDiagnostic('browser', failure, { operation: 'local_model_download_progress' })
        }
      }
      return downloaded
    } finally {
      stopFollowing()
    }
  }

  function downloadEmbeddingModel(onProgress: (progress: LocalModelDownloadProgress) => void): Promise<boolean> {
    return downloadLocalModel('embedding', onProgress)
  }

  function fetchEmbeddingModelStatus(): Promise<EmbeddingModelStatus | null> {
    return attempt('local_embedding_model_status', 'Unable to check the local embedding model', null as EmbeddingModelStatus | null,
      () => api<EmbeddingModelStatus>('/config/local-models/embedding'))
  }

  async function fetchUnderstandingModels(): Promise<unknown[]> {
    try {
      const answer = await api<{ models?: unknown }>('/config/local-models/system-one')
      return Array.isArray(answer?.models) ? answer.models : []
    } catch (failure) {
      if (!(failure instanceof StaleServiceProfileResponseError)) reportUiDiagnostic('browser', failure, { operation: 'local_understanding_models_fetch' })
      return []
    }
  }

  function fetchModelRegistries(): Promise<ModelRegistry[]> {
    return attempt('model_registries_fetch', 'An error occurred while fetching model registries', [] as ModelRegistry[], async () => {
      const answer = await api<unknown>('/config/model-registries')
      const list = Array.isArray(answer) ? answer.filter((registry): registry is ModelRegistry => typeof registry?.id === 'string') : []
      modelRegistries.value = [...list].sort(byName)
      return modelRegistries.value
    })
  }

  function saveModelRegistry(record: Omit<ModelRegistry, 'id'>, id?: string): Promise<ModelRegistry | null> {
    return attempt('model_registry_save', 'An error occurred while saving the model registry', null as ModelRegistry | null, async () => {
      const saved = id
        ? await api<ModelRegistry>(servicePath`/config/model-registries/${id}`, { method: 'PUT', body: record })
        : await api<ModelRegistry>('/config/model-registries', { method: 'POST', body: record })
      modelRegistries.value = [...modelRegistries.value.filter(registry => registry.id !== saved.id), saved].sort(byName)
      return saved
    })
  }

  function deleteModelRegistry(id: string): Promise<boolean> {
    return attempt('model_registry_delete', 'An error occurred while deleting the model registry', false, async () => {
      await api(servicePath`/config/model-registries/${id}`, { method: 'DELETE' })
      modelRegistries.value = modelRegistries.value.filter(registry => registry.id !== id)
      return true
    })
  }

  return {
    appConfigs, isLoading, error, providers, providersLoaded, modelLists, modelRegistries,
    fetchAppConfigs, updateConfig, bulkUpdateConfig, deleteConfig, getConfigValue, isValidModelFormat,
    getProviders, getModelList, getModels, refreshModels, setModelContextOverride, setModelImagesOverride,
    loadProviderModels, testModel, downloadLocalModel, downloadEmbeddingModel, fetchEmbeddingModelStatus,
    fetchUnderstandingModels, fetchModelRegistries, saveModelRegistry, deleteModelRegistry,
  }
})
