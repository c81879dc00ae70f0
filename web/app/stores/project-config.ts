import { defineStore } from 'pinia'
import { translateMessage } from '../../i18n/translate'
import type { ConfigEntry } from '../utils/model-catalog'
import { profileScopedState } from '../utils/profile-scoped-state'
import { serviceApi } from '../utils/service-api'
import { servicePath } from '../utils/service-address'

function messageOf(failure: unknown, fallbackKey: string): string {
  const message = (failure as { message?: unknown } | null)?.message
  return typeof message === 'string' && message ? message : translateMessage(fallbackKey)
}

// One project's own settings (snake_case keys) of the active service profile.
export const useProjectConfigStore = defineStore('project-config', () => {
  const configs = profileScopedState<ConfigEntry[]>('project-config', 'configs', () => [])
  const isLoading = profileScopedState('project-config', 'isLoading', () => false)
  const error = profileScopedState<string | null>('project-config', 'error', () => null)

  async function running<T>(work: () => Promise<T>, fallbackKey: string, rethrow = false): Promise<T | false> {
    isLoading.value = true
    error.value = null
    try {
      return await work()
    } catch (failure) {
      error.value = messageOf(failure, fallbackKey)
      if (rethrow) throw failure
      return false
    } finally {
      isLoading.value = false
    }
  }

  /** One project's entries as the service answers them, leaving the store's own list alone. */
  async function readConfigs(projectId: string): Promise<ConfigEntry[]> {
    const answer = await serviceApi().api<unknown>(servicePath`/projects/${projectId}/config`)
    return Array.isArray(answer) ? answer.filter((entry): entry is ConfigEntry => typeof entry?.key === 'string') : []
  }

  async function fetchConfigs(projectId: string | null | undefined): Promise<boolean> {
    if (!projectId) return false
    configs.value = await running(() => readConfigs(projectId), 'projectConfig.errors.fetch', true) as ConfigEntry[]
    return true
  }

  async function written(projectId: string, write: () => Promise<unknown>, fallbackKey: string): Promise<boolean> {
    if ((await running(write, fallbackKey)) === false) return false
    await fetchConfigs(projectId).catch(() => false)
    return true
  }

  const setConfig = (projectId: string | null | undefined, key: string, value: unknown) => (projectId
    ? written(projectId, () => serviceApi().api(servicePath`/projects/${projectId}/config`, { method: 'POST', body: { key, value } }), 'projectConfig.errors.set')
    : Promise.resolve(false))

  const setConfigs = (projectId: string | null | undefined, entries: Array<{ key: string, value: unknown }>) => (projectId
    ? written(projectId, () => serviceApi().api(servicePath`/projects/${projectId}/config`, { method: 'POST', body: entries }), 'projectConfig.errors.setMany')
    : Promise.resolve(false))

  const updateConfig = (projectId: string | null | undefined, key: string, value: unknown) => (projectId
    ? written(projectId, () => serviceApi().api(servicePath`/projects/${projectId}/config/${key}`, { method: 'PUT', body: { value } as Record<string, unknown> }), 'projectConfig.errors.update')
    : Promise.resolve(false))

  const deleteConfig = (projectId: string | null | undefined, key: string) => (projectId
    ? written(projectId, () => serviceApi().api(servicePath`/projects/${projectId}/config/${key}`, { method: 'DELETE' }), 'projectConfig.errors.delete')
    : Promise.resolve(false))

  function getByKey<T>(key: string, fallback: T): T {
    const entry = configs.value.find(candidate => candidate.key === key)
    return entry ? entry.value as T : fallback
  }

  return { configs, isLoading, error, readConfigs, fetchConfigs, setConfig, setConfigs, updateConfig, deleteConfig, getByKey }
})
