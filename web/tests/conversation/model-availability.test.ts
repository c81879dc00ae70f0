import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { useModelAvailability } from '../../app/composables/research/useModelAvailability'
import { useAppConfigStore } from '../../app/stores/app-config'
import { useModelStore } from '../../app/stores/model'
import { useProjectConfigStore } from '../../app/stores/project-config'
import type { ConfigEntry } from '../../app/utils/model-catalog'

const projectModel: ConfigEntry[] = [{ key: 'main_model', value: { provider: 'openai', model: 'gpt-demo' } }]
let scope = effectScope()
let configReads = 0
const readProjectConfig = vi.fn<(projectId: string) => Promise<ConfigEntry[]>>()

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((done) => { resolve = done })
  return { promise, resolve }
}

beforeEach(() => {
  setActivePinia(createPinia())
  configReads = 0
  const appConfig = useAppConfigStore()
  // As the service answers for an application without any settings: a new, empty list each time.
  appConfig.fetchAppConfigs = vi.fn(async () => {
    configReads += 1
    appConfig.appConfigs = []
    return []
  })
  useProjectConfigStore().readConfigs = readProjectConfig
})
afterEach(() => {
  scope.stop()
  scope = effectScope()
  readProjectConfig.mockReset()
})

const settle = () => new Promise(resolve => setTimeout(resolve, 50))

describe('whether a thread has a model to answer with', () => {
  it('counts the project model the model settings load beside the thread, reading an empty application configuration a bounded number of times', async () => {
    readProjectConfig.mockResolvedValue(projectModel)
    const availability = scope.run(() => useModelAvailability('p1'))!
    await useModelStore().loadProjectMode('p1')
    await vi.waitFor(() => expect(availability.isModelSelected.value).toBe(true))
    const reads = configReads
    await settle()
    expect(configReads).toBe(reads)
    expect(configReads).toBeLessThanOrEqual(4)
  })

  it('keeps the composer while the project it already knows is read again, and waits for a project read the first time', async () => {
    const reads = [deferred<ConfigEntry[]>(), deferred<ConfigEntry[]>()]
    readProjectConfig.mockImplementationOnce(() => reads[0]!.promise).mockImplementationOnce(() => reads[1]!.promise)
    const store = useModelStore()
    const loading = store.loadProjectMode('p1')
    const availability = scope.run(() => useModelAvailability('p1'))!
    await settle()
    expect(availability.isModelSelected.value).toBe(false)
    reads[0]!.resolve(projectModel)
    await loading
    await vi.waitFor(() => expect(availability.isModelSelected.value).toBe(true))

    const reloading = store.loadProjectMode('p1')
    await settle()
    expect(store.loadingProjectId).toBe('p1')
    expect(availability.isModelSelected.value).toBe(true)
    reads[1]!.resolve([])
    await reloading
    await vi.waitFor(() => expect(availability.isModelSelected.value).toBe(false))
  })
})
