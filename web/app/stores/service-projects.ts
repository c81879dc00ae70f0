import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { isUsable, useBackgroundProfileContexts } from '../composables/useBackgroundProfileContexts'
import { useServiceAuth } from '../composables/useServiceAuth'
import { useServiceProfileRegistry } from '../composables/useServiceProfileRegistry'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import type { Project } from './projects'

// The projects of every configured service at once, for the lists that show them side by side.

export type ServiceProjectsStatus = 'loading' | 'signed-out' | 'ready' | 'unavailable'

export interface ServiceProjectsEntry {
  status: ServiceProjectsStatus
  projects: Project[]
}

export interface ServiceProjects extends ServiceProjectsEntry {
  profileId: string
  serviceName: string
  endpoint: string
  active: boolean
}

export const serviceProjectsPageSize = 100

function isProject(value: unknown): value is Project {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    && typeof (value as { id?: unknown }).id === 'string' && (value as { id: string }).id !== ''
}

type PageReader = (page: number) => Promise<unknown>

/** Reads pages 1, 2, … until one is empty, the count reaches the total, or the answer is a bare list. */
export async function readEveryProjectPage(readPage: PageReader): Promise<Project[]> {
  const collected: Project[] = []
  for (let page = 1; ; page += 1) {
    const answer = await readPage(page)
    if (Array.isArray(answer)) {
      collected.push(...answer.filter(isProject))
      return collected
    }
    const record = (answer ?? {}) as { data?: unknown, total?: unknown }
    const data = Array.isArray(record.data) ? record.data : []
    if (data.length === 0) return collected
    collected.push(...data.filter(isProject))
    const total = typeof record.total === 'number' ? record.total : data.length
    if (collected.length >= total) return collected
  }
}

export const useServiceProjectsStore = defineStore('service-projects', () => {
  const entries = ref<Record<string, ServiceProjectsEntry>>({})
  const registry = useServiceProfileRegistry()
  const auth = useServiceAuth()
  const contexts = useBackgroundProfileContexts()

  const services = computed<ServiceProjects[]>(() => registry.profiles.value.map(profile => ({
    profileId: profile.id,
    serviceName: profile.name,
    endpoint: profile.endpoint,
    active: registry.activeProfile.value?.id === profile.id,
    status: entries.value[profile.id]?.status ?? 'loading',
    projects: entries.value[profile.id]?.projects ?? [],
  })))

  function entryOf(profileId: string): ServiceProjectsEntry {
    entries.value[profileId] ??= { status: 'loading', projects: [] }
    return entries.value[profileId]!
  }

  /** Reads every project of one service; never throws, the entry's status tells the outcome. */
  async function load(profileId: string): Promise<void> {
    if (!registry.profiles.value.some(profile => profile.id === profileId)) return
    const entry = entryOf(profileId)
    if (entry.projects.length === 0) entry.status = 'loading'
    try {
      const context = await contexts.restoredContext(profileId)
      if (!isUsable(context)) {
        entry.status = 'signed-out'
        entry.projects = []
        return
      }
      const api = auth.apiForProfile(profileId)
      entry.projects = await readEveryProjectPage(page => api('/projects', { query: { page, pageSize: serviceProjectsPageSize } }))
      entry.status = 'ready'
    } catch (error) {
      entry.status = 'unavailable'
      reportUiDiagnostic('browser', error, { operation: 'service_projects_read', serviceProfileId: profileId })
    }
  }

  /** Reads every configured service at once; resolves when all are done. */
  async function loadAll(): Promise<void> {
    await Promise.all(registry.profiles.value.map(profile => load(profile.id)))
  }

  return { services, load, loadAll }
})
