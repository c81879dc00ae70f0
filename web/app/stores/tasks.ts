import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { translateMessage as t } from '../../i18n/translate'
import { useServiceEventStream, type ServiceEvent } from '../composables/useServiceEventStream'
import { profileScopedState } from '../utils/profile-scoped-state'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import type { ServiceRequestOptions } from '../utils/service-request'
import { apiErrorText } from '../utils/service-errors'
import { canMove, invalidTransitionError } from '../utils/tasks/board'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

// The tasks the interface has loaded, with their requests and realtime updates.

export interface TaskTransition {
  from: string
  to: string
  userId?: string
  timestamp?: string
  /** The time under the name some services give it. */
  at?: string
}

export interface Task {
  id: string
  projectId: string
  /** Among others "done". */
  status: string
  title: string
  description?: string
  milestoneId?: string | null
  assigneeId?: string | null
  agentId?: string | null
  transitions?: TaskTransition[]
  createdAt?: string
  [field: string]: unknown
}

export interface TaskQuery {
  projectId?: string
  page?: number
  pageSize?: number
  status?: string
  milestoneId?: string
  search?: string
  sortBy?: string
  sortOrder?: 'asc' | 'desc'
}

export interface TaskFetchOptions {
  /** Reads every page until the answer's total, showing the first page at once. */
  allPages?: boolean
}

export interface NewTask {
  projectId: string
  title: string
  description?: string
  status?: string
  milestoneId?: string | null
}

export interface TaskLaunchAnswer {
  sessionId?: string
  [field: string]: unknown
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function isTask(value: unknown): value is Task {
  return isRecord(value) && typeof value.id === 'string' && value.id !== ''
}

/** {data, total} or a bare list. */
function pageOf(answer: unknown): { list: Task[], total: number | null } {
  if (Array.isArray(answer)) return { list: answer.filter(isTask), total: null }
  const record = isRecord(answer) ? answer : {}
  const list = Array.isArray(record.data) ? record.data.filter(isTask) : []
  return { list, total: typeof record.total === 'number' && record.total >= 0 ? record.total : null }
}

function eventTask(data: unknown): Task | null {
  const candidate = isRecord(data) && isRecord(data.task) ? data.task : data
  return isTask(candidate) ? candidate : null
}

function textOf(value: unknown): string | null {
  return typeof value === 'string' && value ? value : null
}

function queryParameters(query: TaskQuery): Record<string, string | number> {
  const parameters: Record<string, string | number> = { page: query.page ?? 1, pageSize: query.pageSize ?? 20 }
  for (const key of ['projectId', 'status', 'milestoneId', 'search', 'sortBy', 'sortOrder'] as const) {
    const value = query[key]
    if (value) parameters[key] = value
  }
  return parameters
}

export const useTasksStore = defineStore('tasks', () => {
  const tasks = profileScopedState<Task[]>('tasks', 'tasks', () => [])
  const loading = profileScopedState('tasks', 'loading', () => false)
  const total = profileScopedState('tasks', 'total', () => 0)
  const lastQuery = profileScopedState<TaskQuery | null>('tasks', 'lastQuery', () => null)
  const lastOptions = profileScopedState<TaskFetchOptions>('tasks', 'lastOptions', () => ({}))
  const queried = profileScopedState('tasks', 'queried', () => false)
  const generation = ref(0)
  let subscriptions: Array<() => void> = []

  function request<T>(path: string, options?: ServiceRequestOptions): Promise<T> {
    return serviceApi().api<T>(path, options)
  }

  function toast(title: string, description: string | undefined, color: 'success' | 'error'): void {
    useToast().add({ title, description, color })
  }

  async function reported<T>(operation: string, run: () => Promise<T>, context: Record<string, unknown> = {}): Promise<T> {
    try {
      return await run()
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation, ...context })
      throw error
    }
  }

  async function fetchTasks(query: TaskQuery = {}, options: TaskFetchOptions = {}): Promise<Task[]> {
    setupSSE()
    const mine = ++generation.value
    lastQuery.value = { ...query }
    lastOptions.value = { ...options }
    queried.value = true
    loading.value = true
    try {
      return await reported('tasks_fetch', () => readPages(mine, query, options))
    } finally {
      if (mine === generation.value) loading.value = false
    }
  }

  async function readPages(mine: number, query: TaskQuery, options: TaskFetchOptions): Promise<Task[]> {
    let page = query.page ?? 1
    const first = pageOf(await request(servicePath`/tasks`, { query: queryParameters({ ...query, page }) }))
    if (mine !== generation.value) return tasks.value
    tasks.value = first.list
    total.value = first.total ?? first.list.length
    if (!options.allPages || first.total === null) return tasks.value
    let read = first.list
    while (read.length > 0 && tasks.value.length < total.value) {
      page += 1
      const next = pageOf(await request(servicePath`/tasks`, { query: queryParameters({ ...query, page }) }))
      if (mine !== generation.value) return tasks.value
      // What is listed now, realtime additions included, is left out of the page.
      const listed = new Set(tasks.value.map(task => task.id))
      read = next.list.filter(task => !listed.has(task.id))
      tasks.value = [...tasks.value, ...read]
    }
    return tasks.value
  }

  function refetch(): void {
    if (queried.value && lastQuery.value) void fetchTasks(lastQuery.value, lastOptions.value).catch(() => undefined)
  }

  function listTask(task: Task): void {
    if (!tasks.value.some(known => known.id === task.id)) tasks.value = [...tasks.value, task]
  }

  function replaceTask(task: Task): void {
    tasks.value = tasks.value.map(known => (known.id === task.id ? task : known))
  }

  async function createTask(body: NewTask): Promise<Task> {
    try {
      const created = await reported('task_create', () => request<Task>('/tasks', { method: 'POST', body: { ...body } }))
      if (isTask(created)) listTask(created)
      toast(t('tasks.toasts.created'), created.title, 'success')
      return created
    } catch (error) {
      toast(t('tasks.toasts.createFailed'), apiErrorText(error, t('tasks.toasts.unknownError')), 'error')
      throw error
    }
  }

  async function updateTask(id: string, patch: Partial<Task>): Promise<Task> {
    try {
      const updated = await reported('task_update', () => request<Task>(servicePath`/tasks/${id}`, { method: 'PATCH', body: patch }), { taskId: id })
      if (isTask(updated)) replaceTask(updated)
      toast(t('tasks.toasts.updated'), undefined, 'success')
      return updated
    } catch (error) {
      toast(t('tasks.toasts.updateFailed'), apiErrorText(error, t('tasks.toasts.unknownError')), 'error')
      throw error
    }
  }

  /** Moves a listed task at once and puts its old status back when the board or the service refuses. */
  async function moveTask(id: string, status: string): Promise<void> {
    const task = tasks.value.find(known => known.id === id)
    if (!task) return
    const from = task.status
    if (!canMove(from, status)) {
      const refusal = invalidTransitionError(from, status)
      reportUiDiagnostic('browser', refusal, { operation: 'task_move', taskId: id })
      throw refusal
    }
    setStatus(id, status)
    try {
      await reported('task_move', () => request(servicePath`/tasks/${id}/status`, { method: 'PATCH', body: { status } }), { taskId: id })
    } catch (error) {
      setStatus(id, from)
      throw error
    }
  }

  async function deleteTask(id: string): Promise<void> {
    try {
      await reported('task_delete', () => request(servicePath`/tasks/${id}`, { method: 'DELETE' }), { taskId: id })
    } catch (error) {
      toast(t('tasks.toasts.deleteFailed'), apiErrorText(error, t('tasks.toasts.unknownError')), 'error')
      throw error
    }
    removeTask(id)
    toast(t('tasks.toasts.deleted'), undefined, 'success')
  }

  function launchTask(id: string, mode: string, projectId?: string | null): Promise<TaskLaunchAnswer> {
    const path = projectId ? servicePath`/projects/${projectId}/tasks/${id}/launch` : servicePath`/tasks/${id}/launch`
    return request(path, { method: 'POST', body: { mode } })
  }

  function setStatus(id: string, status: string): void {
    tasks.value = tasks.value.map(known => (known.id === id ? { ...known, status } : known))
  }

  function removeTask(id: string): void {
    tasks.value = tasks.value.filter(known => known.id !== id)
  }

  function onCreated(event: ServiceEvent): void {
    const task = eventTask(event.data)
    if (task) listTask(task)
  }

  function onUpdated(event: ServiceEvent): void {
    const task = eventTask(event.data)
    if (task) tasks.value = tasks.value.map(known => (known.id === task.id ? { ...known, ...task } : known))
  }

  function onStatusChanged(event: ServiceEvent): void {
    const data = isRecord(event.data) ? event.data : {}
    const id = textOf(data.taskId)
    const to = textOf(data.to)
    if (id && to) setStatus(id, to)
  }

  function onDeleted(event: ServiceEvent): void {
    const data = isRecord(event.data) ? event.data : {}
    const id = textOf(data.taskId) ?? textOf(data.id)
    if (id) removeTask(id)
  }

  function onEntityUpdated(event: ServiceEvent): void {
    const data = isRecord(event.data) ? event.data : {}
    if (data.entityType !== 'task' || !queried.value || !lastQuery.value) return
    const projectId = textOf(data.projectId) ?? textOf(event.scope?.projectId)
    const queryProject = lastQuery.value.projectId
    if (!queryProject || projectId === queryProject) refetch()
  }

  function setupSSE(): void {
    if (subscriptions.length > 0) return
    const channel = useServiceEventStream()
    if (!channel.isConnected.value) void channel.connect()
    // The generation rises on each connection after the first one: every reconnection.
    const stopWatch = watch(() => channel.reconnectGeneration.value, (next, previous) => {
      if (next > previous) refetch()
    })
    subscriptions = [
      channel.onEvent('task:created', onCreated),
      channel.onEvent('task:updated', onUpdated),
      channel.onEvent('task:status_changed', onStatusChanged),
      channel.onEvent('task:deleted', onDeleted),
      channel.onEvent('entity:updated', onEntityUpdated),
      stopWatch,
    ]
  }

  function stopSSE(): void {
    subscriptions.splice(0).forEach(remove => remove())
  }

  return {
    tasks, loading, total, generation, fetchTasks, createTask, updateTask, moveTask, deleteTask, launchTask, setupSSE, stopSSE,
  }
})
