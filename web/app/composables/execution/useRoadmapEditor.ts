import { ref, toValue, type MaybeRefOrGetter } from 'vue'
import { isRecord } from '../../utils/execution/task-run'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import type { ServiceRequestOptions } from '../../utils/service-request'

// Changing a roadmap run's tasks, messaging it, opening its thread, and making one from tasks.

export const roadmapEditFailure = 'The roadmap could not be changed'

export type RoadmapItemsEdit =
  | { action: 'reorder', taskIds: string[] }
  | { action: 'remove', taskId: string }
  | { action: 'add', taskIds: string[] }

function failureText(failure: unknown): string {
  const data = (failure as { data?: unknown } | null)?.data
  if (isRecord(data) && typeof data.error === 'string' && data.error) return data.error
  return failure instanceof Error && failure.message ? failure.message : roadmapEditFailure
}

export function useRoadmapEditor(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const busy = ref(false)
  const error = ref<string | null>(null)
  const base = () => servicePath`/projects/${toValue(projectId) || ''}/roadmap-executions`

  async function send<T>(path: string, options?: ServiceRequestOptions): Promise<T | undefined> {
    if (!toValue(projectId)) return undefined
    busy.value = true
    error.value = null
    try {
      return await serviceApi().api<T>(path, options)
    } catch (failure) {
      error.value = failureText(failure)
      return undefined
    } finally {
      busy.value = false
    }
  }

  const load = (runId: string) => send<Record<string, unknown>>(`${base()}${servicePath`/${runId}`}`)
  const edit = (runId: string, body: RoadmapItemsEdit) => send<Record<string, unknown>>(`${base()}${servicePath`/${runId}/items`}`, { method: 'PATCH', body: { ...body } })
  const sendMessage = (runId: string, text: string) => send<unknown>(`${base()}${servicePath`/${runId}/messages`}`, { method: 'POST', body: { text } })
  const ensureThread = (runId: string) => send<Record<string, unknown>>(`${base()}${servicePath`/${runId}/thread`}`, { method: 'POST', body: {} })

  function createFromTasks(taskIds: string[], name?: string) {
    const trimmed = name?.trim()
    return send<Record<string, unknown>>(base(), { method: 'POST', body: { targetType: 'list', taskIds, ...(trimmed ? { name: trimmed } : {}) } })
  }

  /** The project's tasks still to do, page by page, as {id, title}. */
  async function todoTasks(): Promise<Array<{ id: string, title: string }> | undefined> {
    const project = toValue(projectId)
    if (!project) return undefined
    const tasks: Array<{ id: string, title: string }> = []
    for (let page = 1; ; page += 1) {
      const answer = await send<unknown>('/tasks', { query: { projectId: project, status: 'todo', page, pageSize: 100 } })
      if (answer === undefined) return undefined
      const list = isRecord(answer) && Array.isArray(answer.data) ? answer.data : Array.isArray(answer) ? answer : []
      for (const task of list) if (isRecord(task) && typeof task.id === 'string') tasks.push({ id: task.id, title: typeof task.title === 'string' ? task.title : '' })
      if (list.length < 100) return tasks
    }
  }

  return { busy, error, load, edit, createFromTasks, todoTasks, sendMessage, ensureThread }
}
