import { computed, getCurrentScope, onScopeDispose, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '~~/i18n/translate'
import { useServiceEventStream } from '../useServiceEventStream'
import { readInsights } from './useProjectInsights'
import { isRecord } from '../../utils/execution/task-run'
import { agentActivityItems, type AgentActivityEntry, type AgentActivityItem } from '../../utils/progress-rules'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { reportUiDiagnostic } from '../../utils/ui-diagnostics'

// What the agent did on its own in a project: its suggestions and activity entries, read together,
// again half a second after the last of a burst of related events, and all of them on request.

export const activityReloadDelayMs = 500
export const shortActivityLimit = 5
export const fullActivityLimit = 100
const reloadingEvents = ['insight:created', 'insight:updated', 'insight:deleted', 'roadmap-execution', 'task-execution-lifecycle'] as const

export function useAgentActivity(projectId: MaybeRefOrGetter<string | null>) {
  const items = shallowRef<AgentActivityItem[]>([])
  const loading = ref(false)
  const failed = ref(false)
  const showAll = ref(false)
  let generation = 0
  let timer: ReturnType<typeof setTimeout> | null = null

  async function load(): Promise<void> {
    const project = toValue(projectId)
    if (!project) return
    const started = ++generation
    loading.value = true
    try {
      const limit = showAll.value ? fullActivityLimit : shortActivityLimit
      const [insights, activity] = await Promise.all([
        readInsights(project),
        serviceApi().api<unknown>(servicePath`/activity/agent`, { query: { projectId: project, limit } }),
      ])
      if (started !== generation) return
      const entries = (isRecord(activity) && Array.isArray(activity.items) ? activity.items : []).filter((entry): entry is AgentActivityEntry => isRecord(entry) && typeof entry.id === 'string' && typeof entry.kind === 'string')
      items.value = agentActivityItems(project, insights, entries, translateMessage)
      failed.value = false
    } catch (failure) {
      if (started !== generation) return
      failed.value = true
      reportUiDiagnostic('browser', failure, { operation: 'progress_agent_activity_load' })
    } finally {
      if (started === generation) loading.value = false
    }
  }

  function scheduleReload(): void {
    if (timer) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      void load()
    }, activityReloadDelayMs)
  }

  const stream = useServiceEventStream()
  const stops = reloadingEvents.map(type => stream.onEvent(type, (event) => {
    const data = isRecord(event.data) ? event.data : {}
    const eventProject = typeof data.projectId === 'string' ? data.projectId : event.scope?.projectId
    if (!eventProject || eventProject === toValue(projectId)) scheduleReload()
  }))
  if (getCurrentScope()) {
    onScopeDispose(() => {
      for (const stop of stops) stop()
      if (timer) clearTimeout(timer)
    })
  }

  watch(() => toValue(projectId), () => {
    showAll.value = false
    items.value = []
    void load()
  }, { immediate: true })

  const shown = computed(() => (showAll.value ? items.value : items.value.slice(0, shortActivityLimit)))
  const offerAll = computed(() => !showAll.value && !failed.value && items.value.length >= shortActivityLimit)

  function expand(): void {
    showAll.value = true
    void load()
  }

  return { items, shown, loading, failed, offerAll, expand, reload: load }
}
