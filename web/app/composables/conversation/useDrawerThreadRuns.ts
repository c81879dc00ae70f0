import { ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'
import { translateMessage } from '../../../i18n/translate'

// The roadmap runs a thread started, newest first, and starting one more: what the conversation
// drawer needs of the thread's runs. Same members as the thread runs of the run views.

export interface ThreadRoadmapRun {
  id: string
  name?: string
  status?: string
  state?: string
  createdAt?: string
  originSessionId?: string
  [field: string]: unknown
}

export interface RunTarget {
  targetType: 'specification' | 'milestone' | 'task'
  targetId: string
}

const isRun = (value: unknown): value is ThreadRoadmapRun =>
  typeof value === 'object' && value !== null && typeof (value as { id?: unknown }).id === 'string'

export function useDrawerThreadRuns(projectId: MaybeRefOrGetter<string | null>, sessionId: MaybeRefOrGetter<string | null>) {
  const runs = shallowRef<ThreadRoadmapRun[]>([])
  const starting = ref(false)
  const error = ref<string | null>(null)
  let generation = 0

  async function load(): Promise<void> {
    const started = ++generation
    const project = toValue(projectId)
    const thread = toValue(sessionId)
    if (!project || !thread) {
      runs.value = []
      return
    }
    try {
      const answer = await serviceApi().api<{ data?: unknown }>(servicePath`/projects/${project}/roadmap-executions`, {
        query: { originSessionId: thread, limit: 200 },
      })
      const list = Array.isArray(answer?.data) ? answer.data.filter(isRun) : []
      if (started === generation) runs.value = list.sort((a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')))
    } catch {
      // The list stays as it was; a failed read is not the user's doing.
    }
  }
  watch(() => [toValue(projectId), toValue(sessionId)], load, { immediate: true })

  async function start(target: RunTarget, body: Record<string, unknown> = {}): Promise<boolean> {
    const project = toValue(projectId)
    const thread = toValue(sessionId)
    if (starting.value || !project || !thread) return false
    starting.value = true
    error.value = null
    try {
      await serviceApi().api(servicePath`/projects/${project}/roadmap-executions`, {
        method: 'POST', body: { ...target, ...body, originSessionId: thread },
      })
      await load()
      return true
    } catch (failure) {
      error.value = apiErrorText(failure, translateMessage('home.drawer.runFailed'))
      return false
    } finally {
      starting.value = false
    }
  }

  return { runs, start, starting, error, refresh: load }
}
