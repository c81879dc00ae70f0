import { computed, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { isRoadmapRun, type RoadmapExecution } from '../../utils/execution/roadmap-run'
import { isRecord } from '../../utils/execution/task-run'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'
import type { RoadmapLaunchBody } from './useRoadmapExecutionClient'
import { useProjectRoadmaps } from './useProjectRoadmaps'

// The roadmap runs a thread started, newest first, and starting another one from it.

export const threadRunStartFailure = 'The run could not be started.'

export interface RunTarget {
  targetType: string
  targetId: string
}

export function useThreadRuns(projectId: MaybeRefOrGetter<string | null | undefined>, threadId: MaybeRefOrGetter<string | null | undefined>) {
  const store = useProjectRoadmaps(projectId)
  const fetched = shallowRef<RoadmapExecution[]>([])
  const starting = ref(false)
  const error = ref<string | null>(null)
  let generation = 0

  watch(() => [toValue(projectId), toValue(threadId)], async ([project, thread]) => {
    generation += 1
    const started = generation
    fetched.value = []
    if (!project || !thread) return
    try {
      const answer = await serviceApi().api<{ data?: unknown }>(servicePath`/projects/${project}/roadmap-executions`, {
        query: { originSessionId: thread, limit: 200 },
      })
      if (started === generation) fetched.value = (isRecord(answer) && Array.isArray(answer.data) ? answer.data : []).filter(isRoadmapRun)
    } catch {
      // The store's own list still shows the thread's runs.
    }
  }, { immediate: true })

  const runs = computed(() => {
    const thread = toValue(threadId)
    const merged = new Map<string, RoadmapExecution>()
    for (const run of fetched.value) merged.set(run.id, run)
    for (const run of store.roadmaps) if (run.originSessionId === thread) merged.set(run.id, run)
    return [...merged.values()].sort((a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')))
  })

  async function start(target: RunTarget, body: RoadmapLaunchBody = {}): Promise<boolean> {
    const project = toValue(projectId)
    const thread = toValue(threadId)
    if (starting.value || !project || !thread) return false
    starting.value = true
    error.value = null
    try {
      await serviceApi().api(servicePath`/projects/${project}/roadmap-executions`, {
        method: 'POST', body: { targetType: target.targetType, targetId: target.targetId, ...body, originSessionId: thread },
      })
      await store.refresh()
      return true
    } catch (failure) {
      error.value = apiErrorText(failure, threadRunStartFailure)
      return false
    } finally {
      starting.value = false
    }
  }

  return { runs, start, starting, error }
}
