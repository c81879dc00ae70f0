import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import type { UsageSummary } from '../composables/research/useSessionUsage'
import { useServiceEventStream, type ServiceEvent } from '../composables/useServiceEventStream'
import { useServiceProfileRegistry } from '../composables/useServiceProfileRegistry'
import { profileScopedState } from '../utils/profile-scoped-state'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'

// A project's plan as the interface has loaded it: specifications, milestones, the execution
// progress of its tasks and their usage, kept current by the realtime channel.

export interface Milestone {
  id: string
  projectId: string
  /** Among others "completed" and "cancelled". */
  status: string
  title: string
  order?: number
  [field: string]: unknown
}

export interface Specification {
  id: string
  title?: string
  [field: string]: unknown
}

export interface TaskProgress {
  status: 'idle' | 'queued' | 'running' | 'completed' | 'failed'
  total: number
  queued: number
  running: number
  completed: number
  failed: number
}

export interface ExecutionProgress {
  tasks?: Record<string, TaskProgress>
  [field: string]: unknown
}

export interface UsageSummaries {
  tasks: Record<string, UsageSummary>
  milestones: Record<string, UsageSummary>
  specifications: Record<string, UsageSummary>
}

const progressRefreshDelayMs = 75

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function listOf<T>(answer: unknown): T[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.data) ? answer.data : []
  return list.filter((entry): entry is T => isRecord(entry) && typeof entry.id === 'string')
}

function summariesOf(value: unknown): UsageSummaries | null {
  if (!isRecord(value)) return null
  const map = (entry: unknown) => (isRecord(entry) ? entry as Record<string, UsageSummary> : {})
  return { tasks: map(value.tasks), milestones: map(value.milestones), specifications: map(value.specifications) }
}

function byOrder(milestones: Milestone[]): Milestone[] {
  return milestones.slice().sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
}

/** Replaces or appends the event's entity, or removes it when deleted. */
function applyEntity<T extends { id: string }>(list: T[], data: Record<string, unknown>): T[] {
  const id = typeof data.entityId === 'string' ? data.entityId : null
  if (!id) return list
  if (data.operation === 'deleted') return list.filter(entry => entry.id !== id)
  const entity = isRecord(data.entity) && data.entity.id === id ? data.entity as T : null
  if (!entity) return list
  return list.some(entry => entry.id === id) ? list.map(entry => (entry.id === id ? entity : entry)) : [...list, entity]
}

function concernsTask(data: Record<string, unknown>): boolean {
  const hasTask = (item: unknown) => isRecord(item) && typeof item.taskId === 'string' && item.taskId !== ''
  return hasTask(data.item) || (Array.isArray(data.items) && data.items.some(hasTask))
}

export const useProjectPlanningStore = defineStore('project-planning', () => {
  const milestones = profileScopedState<Milestone[]>('project-planning', 'milestones', () => [])
  const specifications = profileScopedState<Specification[]>('project-planning', 'specifications', () => [])
  const executionProgress = profileScopedState<ExecutionProgress | null>('project-planning', 'executionProgress', () => null)
  const usageSummaries = profileScopedState<UsageSummaries | null>('project-planning', 'usageSummaries', () => null)
  const loading = profileScopedState('project-planning', 'loading', () => false)
  const subscriptionKey = ref<string | null>(null)
  const usageVersions = new Map<string, number>()
  let projectId: string | null = null
  let subscriptions: Array<() => void> = []
  let pendingRefresh: ReturnType<typeof setTimeout> | null = null

  const request = <T>(path: string, query?: Record<string, string>) => serviceApi().api<T>(path, query ? { query } : undefined)
  const profileId = () => useServiceProfileRegistry().activeProfile.value?.id ?? ''
  const keyOf = (project: string) => `${profileId()}\u0000${project}`
  const current = (key: string) => subscriptionKey.value === key && keyOf(projectId ?? '') === key

  function dropSubscriptions(): void {
    subscriptions.splice(0).forEach(remove => remove())
    if (pendingRefresh) clearTimeout(pendingRefresh)
    pendingRefresh = null
  }

  async function refreshProgress(key: string): Promise<void> {
    const answer = await request<ExecutionProgress>(servicePath`/projects/${projectId!}/execution-progress`).catch(() => null)
    if (answer && current(key)) executionProgress.value = answer
  }

  function eventOfProject(event: ServiceEvent): Record<string, unknown> | null {
    const data = isRecord(event.data) ? event.data : {}
    const eventProject = data.projectId ?? event.scope?.projectId
    return eventProject === projectId ? data : null
  }

  function onEntityUpdated(key: string, event: ServiceEvent): void {
    const data = current(key) ? eventOfProject(event) : null
    if (!data) return
    if (data.entityType === 'specification') specifications.value = applyEntity(specifications.value, data)
    if (data.entityType === 'milestone') milestones.value = byOrder(applyEntity(milestones.value, data))
  }

  function onQueue(key: string, event: ServiceEvent): void {
    const data = current(key) ? eventOfProject(event) : null
    if (!data) return
    if (data.kind === 'usage-updated') {
      const version = typeof data.version === 'number' ? data.version : null
      const summaries = summariesOf(data.roadmapSummary)
      if (!summaries || version === null || version <= (usageVersions.get(key) ?? Number.NEGATIVE_INFINITY)) return
      usageVersions.set(key, version)
      usageSummaries.value = summaries
      return
    }
    if ((data.kind === 'update' || data.kind === 'snapshot') && concernsTask(data)) {
      if (pendingRefresh) clearTimeout(pendingRefresh)
      pendingRefresh = setTimeout(() => {
        pendingRefresh = null
        void refreshProgress(key)
      }, progressRefreshDelayMs)
    }
  }

  function subscribe(key: string): void {
    if (subscriptionKey.value === key && subscriptions.length > 0) return
    dropSubscriptions()
    subscriptionKey.value = key
    const channel = useServiceEventStream()
    if (!channel.isConnected.value) void channel.connect()
    const stopWatch = watch(() => channel.reconnectGeneration.value, (next, previous) => {
      if (next > previous && projectId && current(key)) void fetch(projectId)
    })
    subscriptions = [
      channel.onEvent('entity:updated', event => onEntityUpdated(key, event)),
      channel.onEvent('execution:queue', event => onQueue(key, event)),
      stopWatch,
    ]
  }

  async function fetch(project: string, specificationId?: string): Promise<void> {
    const key = keyOf(project)
    projectId = project
    subscribe(key)
    const versionAtStart = usageVersions.get(key)
    loading.value = true
    try {
      const [specificationList, progress, usage] = await Promise.all([
        request(servicePath`/projects/${project}/specifications`).then(listOf<Specification>).catch(() => [] as Specification[]),
        request<ExecutionProgress>(servicePath`/projects/${project}/execution-progress`).catch(() => null),
        request<Record<string, unknown>>('/stats/usage/realtime-summary', { projectId: project }).catch(() => null),
      ])
      const ids = specificationId ? [specificationId] : specificationList.map(specification => specification.id)
      const phases = await Promise.all(ids.map(id => request(servicePath`/projects/${project}/specifications/${id}/milestones`)
        .then(listOf<Milestone>).catch(() => [] as Milestone[])))
      if (!current(key)) return
      specifications.value = specificationList
      milestones.value = byOrder(phases.flat())
      executionProgress.value = progress
      const summaries = summariesOf(usage?.roadmapSummary)
      if (summaries && usageVersions.get(key) === versionAtStart) usageSummaries.value = summaries
    } finally {
      if (current(key)) loading.value = false
    }
  }

  return { milestones, specifications, executionProgress, usageSummaries, loading, fetch }
})
