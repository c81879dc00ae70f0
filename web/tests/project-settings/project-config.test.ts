import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useModelStore } from '../../app/stores/model'
import { useProjectConfigStore } from '../../app/stores/project-config'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const project = 'project-demo-personal'

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => closeWindow())

const writes = async () => (await service.requests()).filter(request => request.method !== 'GET').map(request => [request.method, request.path, request.body])

describe('the project configuration store', () => {
  it('sets one key, several keys, updates and deletes one, reading the list again after each write', async () => {
    const store = useProjectConfigStore()
    expect(await store.setConfig(project, 'auto_review_tasks', false)).toBe(true)
    expect(await store.setConfigs(project, [{ key: 'insights_enabled', value: true }, { key: 'insight_interval_minutes', value: 30 }])).toBe(true)
    expect(await store.updateConfig(project, 'insight_interval_minutes', 45)).toBe(true)
    expect(await store.deleteConfig(project, 'auto_review_tasks')).toBe(true)
    expect(store.getByKey('insight_interval_minutes', 120)).toBe(45)
    expect(store.getByKey('auto_review_tasks', true)).toBe(true)
    expect(await writes()).toEqual([
      ['POST', `/api/v1/projects/${project}/config`, { key: 'auto_review_tasks', value: false }],
      ['POST', `/api/v1/projects/${project}/config`, [{ key: 'insights_enabled', value: true }, { key: 'insight_interval_minutes', value: 30 }]],
      ['PUT', `/api/v1/projects/${project}/config/insight_interval_minutes`, { value: 45 }],
      ['DELETE', `/api/v1/projects/${project}/config/auto_review_tasks`, undefined],
    ])
  })

  it('does nothing without a project and keeps the failure in error', async () => {
    const store = useProjectConfigStore()
    expect(await store.setConfig('', 'a', 1)).toBe(false)
    expect(await writes()).toEqual([])
    expect(await store.deleteConfig(project, 'never_stored')).toBe(false)
    expect(store.error).toContain('404')
    expect(store.isLoading).toBe(false)
  })

  it('encodes the project id as one segment', async () => {
    const store = useProjectConfigStore()
    await expect(store.fetchConfigs('a/../b')).rejects.toBeTruthy()
    expect((await service.requests()).at(-1)!.path).toBe('/api/v1/projects/a%2F..%2Fb/config')
    expect(store.error).toBeTruthy()
  })
})

describe('a project\'s model choice through the project configuration', () => {
  it('reads a misspelt mode as one model, and saves the three model keys in one request', async () => {
    const store = useProjectConfigStore()
    await store.setConfigs(project, [{ key: 'model_mode', value: 'regsitry' }, { key: 'main_model', value: { provider: 'openai', model: 'gpt-demo' } }])
    const models = useModelStore()
    await models.loadProjectMode(project)
    expect([models.modelMode, models.mainModelProvider, models.mainModel, models.loadedProjectId]).toEqual(['main', 'openai', 'gpt-demo', project])

    models.modelMode = 'registry'
    models.selectedRegistryId = 'registry-1'
    expect((await models.saveModelSettings(project)).saved).toBe(true)
    const saved = (await writes()).at(-1)
    expect(saved).toEqual(['POST', `/api/v1/projects/${project}/config`, [
      { key: 'model_mode', value: 'registry' },
      { key: 'main_model', value: { provider: 'openai', model: 'gpt-demo' } },
      { key: 'model_registry_id', value: 'registry-1' },
    ]])
    expect(store.getByKey('model_registry_id', null)).toBe('registry-1')
  })
})
