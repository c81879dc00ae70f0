import { onBeforeUnmount, onMounted, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useServiceEventStream, type ServiceEvent } from '../useServiceEventStream'
import type { RunStateSummary } from '../../utils/activity/execution-state'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'

// The latest run state of each task of a project, read again after run lifecycle events and
// reconnections, never sooner than 4 s after the previous read started.

export const runStatesReadGapMs = 4000

export function useTaskRunStates(projectId: MaybeRefOrGetter<string>) {
  const states = ref<Record<string, RunStateSummary>>({})
  const channel = useServiceEventStream()
  let lastReadAt = Number.NEGATIVE_INFINITY
  let pending: ReturnType<typeof setTimeout> | null = null
  let stopEvents: (() => void) | null = null

  async function refresh(): Promise<void> {
    const project = toValue(projectId)
    lastReadAt = Date.now()
    try {
      const answer = await serviceApi().api<{ data?: Record<string, RunStateSummary> }>(servicePath`/task-executions/projects/${project}/latest-states`)
      if (project === toValue(projectId)) states.value = answer?.data ?? {}
    } catch {
      // Without states the cards simply show no run badge.
    }
  }

  function schedule(): void {
    if (pending) return
    const wait = Math.max(0, lastReadAt + runStatesReadGapMs - Date.now())
    pending = setTimeout(() => {
      pending = null
      void refresh()
    }, wait)
  }

  function onLifecycle(event: ServiceEvent): void {
    const data = (event.data ?? {}) as Record<string, unknown>
    if ((data.projectId ?? event.scope?.projectId) === toValue(projectId)) schedule()
  }

  onMounted(() => {
    stopEvents = channel.onEvent('task-execution-lifecycle', onLifecycle)
    void refresh()
  })
  watch(() => toValue(projectId), () => {
    states.value = {}
    void refresh()
  })
  watch(() => channel.reconnectGeneration.value, (next, previous) => {
    if (next > previous) schedule()
  })
  onBeforeUnmount(() => {
    stopEvents?.()
    if (pending) clearTimeout(pending)
  })

  return { states, refresh }
}
