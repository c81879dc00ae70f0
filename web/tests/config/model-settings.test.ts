// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useAppConfigStore } from '../../app/stores/app-config'
import { useModelStore } from '../../app/stores/model'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
let token: string

beforeEach(async () => {
  openWindow([localProfile(service)])
  token = await signInActive(service)
})
afterEach(closeWindow)

async function storedFallback(): Promise<unknown> {
  const answer = await fetch(`${service.endpoint}/config`, { headers: { Authorization: `Bearer ${token}` } })
  const entries = await answer.json() as Array<{ key: string, value: unknown }>
  return entries.find(entry => entry.key === 'FALLBACK')?.value
}

async function storeFallback(value: unknown): Promise<void> {
  await fetch(`${service.endpoint}/config`, {
    method: 'POST',
    headers: { 'Authorization': `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify([{ key: 'FALLBACK', value }]),
  })
}

describe('the application model choice', () => {
  it('reads the default model, loading the application settings first', async () => {
    await storeFallback({ provider: 'provider-openrouter', model: 'qwen/qwen3-coder' })
    const model = useModelStore()
    await model.loadProjectMode(null)
    expect([model.modelMode, model.mainModelProvider, model.mainModel, model.selectedRegistryId]).toEqual(['main', 'provider-openrouter', 'qwen/qwen3-coder', null])
    expect(model.isModelSelected).toBe(true)
    expect(model.loadingProjectConfig).toBe(false)
    expect(useAppConfigStore().appConfigs).toHaveLength(1)
  })

  it('saves a new model and keeps the stored prompt cache and mode', async () => {
    await storeFallback({ provider: 'provider-openrouter', model: 'qwen/qwen3-coder', prompt_cache: 'openrouter_explicit', mode: 'main' })
    const model = useModelStore()
    await model.loadProjectMode(null)
    model.mainModel = 'anthropic/claude-sonnet-4'
    expect(await model.saveModelSettings(null)).toEqual({ saved: true })
    expect(await storedFallback()).toEqual({ prompt_cache: 'openrouter_explicit', mode: 'main', provider: 'provider-openrouter', model: 'anthropic/claude-sonnet-4' })
    expect(model.mainModel).toBe('anthropic/claude-sonnet-4')
  })

  it.each([
    ['a provider without a model', null, { mainModelProvider: 'provider-openrouter', mainModel: '' }, 'Select a model for the project main model.'],
    ['a model without a provider', null, { mainModelProvider: '', mainModel: 'qwen/qwen3-coder' }, 'Select a provider for the project main model.'],
    ['registry mode without a registry', 'project-demo', { modelMode: 'registry' as const, selectedRegistryId: null }, 'Select a model registry for registry mode.'],
    ['registry mode without a registry and a provider without a model', 'project-demo', { modelMode: 'registry' as const, selectedRegistryId: null, mainModelProvider: 'provider-openrouter', mainModel: '' }, 'Select a model for the project main model.'],
  ])('refuses %s without sending anything', async (_name, projectId, choice, message) => {
    const model = useModelStore()
    model.$patch(choice)
    expect(await model.saveModelSettings(projectId)).toEqual({ saved: false, failed: false, error: message })
    expect(model.modelSettingsError).toBe(message)
    expect((await service.requests()).filter(request => request.method === 'POST' && request.path.includes('config'))).toEqual([])
  })

  it('keeps the settings store\'s text when the save fails', async () => {
    await service.fixture('fail', { method: 'POST', path: '/api/v1/config', status: 500 })
    const model = useModelStore()
    model.$patch({ mainModelProvider: 'provider-openrouter', mainModel: 'qwen/qwen3-coder' })
    expect(await model.saveModelSettings(null)).toEqual({ saved: false, failed: true, error: 'An error occurred while updating config' })
    expect(model.modelSettingsError).toBe('An error occurred while updating config')
    expect(model.savingModelSettings).toBe(false)
  })
})
