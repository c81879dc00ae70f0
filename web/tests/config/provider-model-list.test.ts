// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, ref, type EffectScope } from 'vue'
import { useProviderModelList } from '../../app/composables/useProviderModelList'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { closeWindow, eventually, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
let token: string
let scope: EffectScope

beforeEach(async () => {
  openWindow([localProfile(service)])
  token = await signInActive(service)
  scope = effectScope()
})
afterEach(() => {
  scope.stop()
  stopServiceEventStream()
  closeWindow()
})

const listReads = async (provider: string) =>
  (await service.requests()).filter(request => request.method === 'GET' && request.path === `/api/v1/config/providers/${provider}/models`).length

// Another window (or the service itself) refreshes a provider's list.
const refreshElsewhere = (provider: string) => fetch(`${service.endpoint}/config/providers/${provider}/models/refresh`, {
  method: 'POST', headers: { Authorization: `Bearer ${token}` },
})

describe('the model list of the chosen provider', () => {
  it('reads the list when the provider changes and again, forced, when the service synced it', async () => {
    const provider = ref('provider-local')
    const models = scope.run(() => useProviderModelList(provider))!
    await eventually(() => models.list.value !== null && !models.loading.value, 'the first list')
    expect(models.list.value!.models.map(model => model.id)).toEqual(['qwen2.5-coder-7b'])
    provider.value = 'provider-openrouter'
    await eventually(() => models.list.value !== null && !models.loading.value, 'the second list')
    const channel = scope.run(() => useServiceEventStream())!
    await eventually(() => channel.isConnected.value, 'the channel')
    const syncedBefore = models.list.value!.syncedAt

    await refreshElsewhere('provider-local')
    await refreshElsewhere('provider-openrouter')
    await eventually(() => models.list.value!.syncedAt !== syncedBefore, 'the forced read after the sync')
    expect(await listReads('provider-openrouter')).toBe(2)
    expect(await listReads('provider-local')).toBe(1)
  })

  it('keeps the text of a failed read', async () => {
    await service.fixture('fail', { method: 'GET', path: '/api/v1/config/providers/provider-local/models', status: 500, count: 2 })
    const models = scope.run(() => useProviderModelList(ref('provider-local')))!
    await eventually(() => models.error.value, 'the failure')
    expect(models.error.value).toBe('An error occurred while fetching models')
    expect(models.list.value).toBeNull()
  })
})
