// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useAppConfigStore } from '../../app/stores/app-config'
import type { LocalModelDownloadProgress } from '../../app/utils/model-catalog'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
let token: string
let diagnostics: Array<{ error: { message: string }, context?: { operation?: string } }>

beforeEach(async () => {
  openWindow([localProfile(service)])
  diagnostics = []
  useUiDiagnosticReporter(createUiDiagnosticReporter(async record => void diagnostics.push(JSON.parse(record)), true))
  token = await signInActive(service)
})
afterEach(() => {
  stopServiceEventStream()
  closeWindow()
})

const openRouter = 'provider-openrouter'
const apiPath = (path: string) => `/api/v1${path}`

async function serviceConfig(): Promise<Array<{ key: string, value: unknown }>> {
  const answer = await fetch(`${service.endpoint}/config`, { headers: { Authorization: `Bearer ${token}` } })
  return answer.json() as Promise<Array<{ key: string, value: unknown }>>
}

async function requestsTo(method: string, path: string) {
  return (await service.requests()).filter(request => request.method === method && request.path === apiPath(path))
}

const failNext = (method: string, path: string, status = 500, count = 2) =>
  service.fixture('fail', { method, path: apiPath(path), status, count, body: { error: 'Broken on purpose' } })

describe('application settings', () => {
  it('writes a setting under its upper-cased, trimmed key and keeps it in the list', async () => {
    const store = useAppConfigStore()
    expect(await store.updateConfig(' fallback ', { provider: openRouter, model: 'qwen/qwen3-coder' })).toBe(true)
    expect(store.getConfigValue('Fallback')).toEqual({ provider: openRouter, model: 'qwen/qwen3-coder' })
    expect(await serviceConfig()).toEqual([expect.objectContaining({ key: 'FALLBACK', value: { provider: openRouter, model: 'qwen/qwen3-coder' } })])
    expect(await store.updateConfig('FALLBACK', null)).toBe(true)
    expect(store.appConfigs.map(entry => [entry.key, entry.value])).toEqual([['FALLBACK', null]])
  })

  it('writes several settings in one request and reads them back with their times', async () => {
    const store = useAppConfigStore()
    expect(await store.bulkUpdateConfig([{ key: 'knowledge_base', value: true }, { key: 'Workspace_Dir', value: '/w' }])).toBe(true)
    expect((await requestsTo('POST', '/config')).map(request => request.body)).toEqual([[{ key: 'KNOWLEDGE_BASE', value: true }, { key: 'WORKSPACE_DIR', value: '/w' }]])
    const listed = await store.fetchAppConfigs()
    expect(listed.map(entry => entry.key)).toEqual(['KNOWLEDGE_BASE', 'WORKSPACE_DIR'])
    expect(listed.every(entry => !Number.isNaN(Date.parse(entry.updatedAt!)))).toBe(true)
  })

  it('deletes a setting, and keeps one the service refuses to delete with its reason reported', async () => {
    useServiceAuth().setActiveTeam('team-demo')
    const store = useAppConfigStore()
    await store.updateConfig('TEMPORARY', 1)
    await store.fetchAppConfigs()
    expect(await store.deleteConfig('temporary')).toBe(true)
    expect(store.getConfigValue('TEMPORARY')).toBeUndefined()
    expect(await store.deleteConfig('WORKSPACE_DIR')).toBe(false)
    expect(store.error).toBe('An error occurred while deleting config')
    expect(store.getConfigValue('WORKSPACE_DIR')).toBeDefined()
    expect(diagnostics.map(entry => [entry.context?.operation, entry.error.message]))
      .toEqual([['app_config_delete', 'Failed to delete config: The workspace folder is required by the service']])
  })

  it('passes a failed read on, with the text kept and the failure reported', async () => {
    await failNext('GET', '/config')
    const store = useAppConfigStore()
    await expect(store.fetchAppConfigs()).rejects.toMatchObject({ status: 500 })
    expect(store.error).toBe('An error occurred while fetching configs')
    expect(store.isLoading).toBe(false)
    expect(diagnostics.map(entry => entry.context?.operation)).toEqual(['app_configs_fetch'])
  })

  it.each([
    ['updateConfig', 'POST', '/config', (store: Store) => store.updateConfig('A', 1), false, 'An error occurred while updating config'],
    ['bulkUpdateConfig', 'POST', '/config', (store: Store) => store.bulkUpdateConfig([{ key: 'A', value: 1 }]), false, 'An error occurred while updating configs'],
    ['deleteConfig', 'DELETE', '/config/A', (store: Store) => store.deleteConfig('a'), false, 'An error occurred while deleting config'],
    ['getProviders', 'GET', '/agent-providers', (store: Store) => store.getProviders(), [], 'An error occurred while fetching agent-providers'],
    ['getModelList', 'GET', `/config/providers/${openRouter}/models`, (store: Store) => store.getModelList(openRouter), null, 'An error occurred while fetching models'],
    ['refreshModels', 'POST', `/config/providers/${openRouter}/models/refresh`, (store: Store) => store.refreshModels(openRouter), false, 'Unable to refresh the model list'],
    ['setModelContextOverride', 'PUT', `/config/providers/${openRouter}/models/override`, (store: Store) => store.setModelContextOverride(openRouter, 'qwen/qwen3-coder', 9000), false, 'Unable to save the context window'],
    ['setModelImagesOverride', 'PUT', `/config/providers/${openRouter}/models/override`, (store: Store) => store.setModelImagesOverride(openRouter, 'qwen/qwen3-coder', true), false, 'Unable to save whether the model reads images'],
    ['fetchEmbeddingModelStatus', 'GET', '/config/local-models/embedding', (store: Store) => store.fetchEmbeddingModelStatus(), null, 'Unable to check the local embedding model'],
    ['fetchModelRegistries', 'GET', '/config/model-registries', (store: Store) => store.fetchModelRegistries(), [], 'An error occurred while fetching model registries'],
    ['saveModelRegistry', 'POST', '/config/model-registries', (store: Store) => store.saveModelRegistry({ name: 'X', roles: {} }), null, 'An error occurred while saving the model registry'],
    ['deleteModelRegistry', 'DELETE', '/config/model-registries/r1', (store: Store) => store.deleteModelRegistry('r1'), false, 'An error occurred while deleting the model registry'],
  ])('%s answers a neutral value and keeps its failure text', async (_operation, method, path, call, neutral, text) => {
    await failNext(method, path)
    const store = useAppConfigStore()
    expect(await call(store)).toEqual(neutral)
    expect(store.error).toBe(text)
    expect(diagnostics).toHaveLength(1)
  })

  it('keeps the failure text of a refused request without reporting it', async () => {
    await failNext('POST', '/config', 403, 1)
    const store = useAppConfigStore()
    expect(await store.updateConfig('A', 1)).toBe(false)
    expect(store.error).toBe('An error occurred while updating config')
    expect(diagnostics).toEqual([])
  })

  it('gives an empty understanding model list on failure without a text', async () => {
    const store = useAppConfigStore()
    expect((await store.fetchUnderstandingModels()).map(model => (model as { size: string }).size)).toEqual(['small', 'medium'])
    await failNext('GET', '/config/local-models/system-one')
    expect(await store.fetchUnderstandingModels()).toEqual([])
    expect(store.error).toBeNull()
  })
})

type Store = ReturnType<typeof useAppConfigStore>

describe('providers and model lists', () => {
  it('reads the providers once for concurrent callers, and again only when forced, forgetting the lists', async () => {
    const store = useAppConfigStore()
    const [first, second] = await Promise.all([store.getProviders(), store.getProviders()])
    expect(first.map(provider => provider.id)).toEqual([openRouter, 'provider-local'])
    expect(second).toEqual(first)
    await store.getProviders()
    expect(await requestsTo('GET', '/agent-providers')).toHaveLength(1)
    await store.getModelList(openRouter)
    expect(Object.keys(store.modelLists)).toEqual([openRouter])
    await store.getProviders(true)
    expect(await requestsTo('GET', '/agent-providers')).toHaveLength(2)
    expect(store.modelLists).toEqual({})
  })

  it('shares a model list request while it runs and serves the kept list after, unless forced', async () => {
    const store = useAppConfigStore()
    const [list] = await Promise.all([store.getModelList(openRouter), store.getModelList(openRouter)])
    expect(list?.models.some(model => model.id === 'qwen/qwen3-coder')).toBe(true)
    expect(await store.getModels(openRouter)).toEqual(list!.models)
    expect(await requestsTo('GET', `/config/providers/${openRouter}/models`)).toHaveLength(1)
    await store.getModelList(openRouter, true)
    expect(await requestsTo('GET', `/config/providers/${openRouter}/models`)).toHaveLength(2)
  })

  it('loads every provider\'s list', async () => {
    const store = useAppConfigStore()
    await store.loadProviderModels()
    expect(Object.keys(store.modelLists).sort()).toEqual(['provider-local', openRouter])
    expect(store.modelLists['provider-local']!.syncedAt).toBeNull()
  })

  it('keeps an override in the kept list, and drops it again', async () => {
    const store = useAppConfigStore()
    await store.getModelList(openRouter)
    const coder = () => store.modelLists[openRouter]!.models.find(model => model.id === 'qwen/qwen3-coder')!
    expect(await store.setModelContextOverride(openRouter, 'qwen/qwen3-coder', 65_536)).toBe(true)
    expect([coder().contextLength, coder().contextSource, coder().overrideContextLength]).toEqual([65_536, 'override', 65_536])
    expect(await store.setModelContextOverride(openRouter, 'qwen/qwen3-coder', null)).toBe(true)
    expect([coder().contextLength, coder().contextSource, coder().overrideContextLength]).toEqual([262_144, 'provider', null])
    expect(await store.setModelImagesOverride(openRouter, 'qwen/qwen3-coder', true)).toBe(true)
    expect([coder().supportsImages, coder().imagesSource, coder().overrideSupportsImages]).toEqual([true, 'override', true])
    expect((await requestsTo('DELETE', `/config/providers/${openRouter}/models/override`)).map(request => request.body)).toEqual([{ model: 'qwen/qwen3-coder' }])
  })

  it('refreshes a list and reads it again', async () => {
    const store = useAppConfigStore()
    expect(await store.refreshModels(openRouter)).toBe(true)
    expect(store.modelLists[openRouter]!.syncedAt).toEqual(expect.any(String))
  })

  it('tests a model, showing the service\'s reason when it fails', async () => {
    const store = useAppConfigStore()
    expect(await store.testModel(openRouter, 'qwen/qwen3-coder')).toBe(true)
    expect(await store.testModel(openRouter, 'mistralai/mistral-retired')).toBe(false)
    expect(store.error).toBe('The model did not answer: The provider does not offer mistralai/mistral-retired')
  })

  it.each([
    ['openai:gpt-4.1-mini', true],
    ['openai:', false],
    ['mistral:large', false],
  ])('checks the model format of %s', (text, valid) => {
    expect(useAppConfigStore().isValidModelFormat(text)).toBe(valid)
  })
})

describe('model registries', () => {
  it('keeps the registries in name order through saves and deletes', async () => {
    const store = useAppConfigStore()
    const zeta = await store.saveModelRegistry({ name: 'Zeta', roles: {} })
    const alpha = await store.saveModelRegistry({ name: 'Alpha', roles: { fast: { provider: openRouter, model: 'qwen/qwen3-coder' } } })
    expect(store.modelRegistries.map(registry => registry.name)).toEqual(['Alpha', 'Zeta'])
    await store.saveModelRegistry({ name: 'Beta', roles: {} }, zeta!.id)
    expect(store.modelRegistries.map(registry => registry.name)).toEqual(['Alpha', 'Beta'])
    expect(await store.deleteModelRegistry(alpha!.id)).toBe(true)
    expect((await store.fetchModelRegistries()).map(registry => registry.name)).toEqual(['Beta'])
  })
})

describe('local model downloads', () => {
  it('hands every progress event of the model to the callback, then the final state, with an unknown total as none', async () => {
    const store = useAppConfigStore()
    const seen: LocalModelDownloadProgress[] = []
    expect(await store.downloadLocalModel('embedding', progress => void seen.push(progress))).toBe(true)
    expect(seen[0]).toEqual({ model: 'embedding', status: 'downloading', downloadedBytes: 0, totalBytes: null })
    const total = seen.at(-1)!.totalBytes
    expect(total).toBeGreaterThan(0)
    expect(seen.at(-1)).toEqual({ model: 'embedding', status: 'complete', downloadedBytes: total, totalBytes: total })
    expect(seen.filter(progress => progress.status === 'downloading').length).toBeGreaterThanOrEqual(4)
    expect(store.error).toBeNull()
  })

  it('sends the chosen size and ignores the progress of the other model', async () => {
    const store = useAppConfigStore()
    const seen: LocalModelDownloadProgress[] = []
    const running = store.downloadLocalModel('systemOne', progress => void seen.push(progress), 'medium')
    expect(await running).toBe(true)
    expect((await requestsTo('POST', '/config/local-models/system-one/download')).map(request => request.body)).toEqual([{ size: 'medium' }])
    expect(seen.every(progress => progress.model === 'systemOne')).toBe(true)
    expect(seen.at(-1)!.status).toBe('complete')
  })

  it('names the model in the failure text', async () => {
    await failNext('POST', '/config/local-models/system-one/download', 500, 1)
    const store = useAppConfigStore()
    expect(await store.downloadLocalModel('systemOne', () => {})).toBe(false)
    expect(store.error).toBe('Unable to download the local understanding model')
    await failNext('POST', '/config/local-models/embedding/download', 500, 1)
    expect(await store.downloadEmbeddingModel(() => {})).toBe(false)
    expect(store.error).toBe('Unable to download the local embedding model')
  })
})
