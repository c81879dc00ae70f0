import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useAppConfigStore } from '../../app/stores/app-config'
import {
  emptyRegistryRoles, fallbackPayload, modelChoiceRefusal, readFallback, registryRefusal, registryRolesOf, registryRolesPayload,
  runModelTest, testOutcomeDelayMs, withProvider, type TestToast,
} from '../../app/utils/settings/model-roles'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => closeWindow())

const texts = { testing: 'Testing connection...', attempting: 'Attempting', succeeded: 'Connection successful', connected: 'Connected' }

function recordingToast() {
  const shown: Array<{ id: string, title: string, description?: string, color?: string }> = []
  const toast: TestToast = {
    add: entry => shown.push({ ...entry }),
    update: (id, entry) => {
      const index = shown.findIndex(existing => existing.id === id)
      shown[index] = { ...shown[index]!, ...entry }
    },
  }
  return { shown, toast }
}

describe('model registries', () => {
  it('saves a registry with only the fast role filled as roles holding fast alone', async () => {
    const store = useAppConfigStore()
    const roles = { ...emptyRegistryRoles(), fast: { provider: 'provider-openrouter', model: 'qwen/qwen3-coder' } }
    const saved = await store.saveModelRegistry({ name: 'Remote', roles: registryRolesPayload(roles) })
    expect(saved?.roles).toEqual({ fast: { provider: 'provider-openrouter', model: 'qwen/qwen3-coder' } })
    const sent = (await service.requests()).find(request => request.method === 'POST' && request.path === '/api/v1/config/model-registries')
    expect(sent?.body).toEqual({ name: 'Remote', roles: { fast: { provider: 'provider-openrouter', model: 'qwen/qwen3-coder' } } })
  })

  it.each([
    ['a provider without a model', { simple: { provider: 'p', model: '' } }, { key: 'noModel', role: 'simple' }],
    ['a model without a provider', { complex: { provider: '', model: 'm' } }, { key: 'noProvider', role: 'complex' }],
    ['two half roles: the first in role order', { medium: { provider: '', model: 'm' }, fast: { provider: 'p', model: '' } }, { key: 'noModel', role: 'fast' }],
    ['empty and whole roles', { fast: { provider: 'p', model: 'm' } }, null],
  ])('%s', (_, filled, refusal) => {
    expect(registryRefusal({ ...emptyRegistryRoles(), ...filled })).toEqual(refusal)
  })

  it('keeps both fields of a loaded registry, and drops the model when the user picks another provider', () => {
    const loaded = registryRolesOf({ id: 'r', name: 'R', roles: { fast: { provider: 'a', model: 'm' } } })
    expect(loaded.fast).toEqual({ provider: 'a', model: 'm' })
    expect(withProvider(loaded.fast, 'b')).toEqual({ provider: 'b', model: '' })
    expect(withProvider(loaded.fast, 'a')).toEqual({ provider: 'a', model: 'm' })
    expect(withProvider({ provider: '', model: 'typed' }, 'b')).toEqual({ provider: 'b', model: 'typed' })
  })
})

describe('the default model', () => {
  it.each([
    ['OpenRouter with a strategy', 'openrouter', 'qwen_explicit', { provider: 'p', model: 'm', prompt_cache: 'qwen_explicit' }],
    ['OpenRouter with the provider default', 'openrouter', '', { provider: 'p', model: 'm' }],
    ['another provider type', 'openai', 'qwen_explicit', { provider: 'p', model: 'm' }],
  ])('sends the prompt cache only for %s', (_, type, promptCache, value) => {
    expect(fallbackPayload({ provider: 'p', model: 'm', promptCache }, type)).toEqual([{ key: 'FALLBACK', value }])
  })

  it('reads the stored choice, and refuses a provider without a model', () => {
    const read = readFallback([{ key: 'fallback', value: { provider: 'p', model: 'm', prompt_cache: 'openrouter_explicit' } }])
    expect(read).toEqual({ provider: 'p', model: 'm', promptCache: 'openrouter_explicit' })
    expect(readFallback([{ key: 'FALLBACK', value: 'text' }])).toEqual({ provider: '', model: '', promptCache: '' })
    expect(modelChoiceRefusal({ provider: 'p', model: '' })).toBe('modelSettings.rules.modelNotSet')
    expect(modelChoiceRefusal({ provider: '', model: '' })).toBe('')
  })
})

describe('connection tests', () => {
  it.each([
    ['a model the provider no longer offers', 'mistralai/mistral-retired', 'error'],
    ['a model it offers', 'qwen/qwen3-coder', 'success'],
  ])('%s: the testing toast is replaced after the delay by the outcome', async (_, model, color) => {
    const store = useAppConfigStore()
    const { shown, toast } = recordingToast()
    const waited: number[] = []
    const wait = async (ms: number) => {
      waited.push(ms)
      expect(shown[0]!.title).toBe('Testing connection...')
    }
    await runModelTest(() => store.testModel('provider-openrouter', model), () => store.error ?? 'fallback', toast, texts, wait)
    expect(waited).toEqual([testOutcomeDelayMs])
    expect(shown).toHaveLength(1)
    expect(shown[0]!.color).toBe(color)
    if (color === 'error') {
      expect(shown[0]!.title).not.toBe('Connection successful')
      expect(shown[0]!.title).toContain('mistralai/mistral-retired')
    } else {
      expect(shown[0]!.title).toBe('Connection successful')
    }
  })
})
