import { computed, onBeforeUnmount, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useServiceActivityStore } from '../stores/service-activity'
import { useProjectsStore, type ResearchSession } from '../stores/projects'
import { createLatestOnlyQueue } from '../utils/activity/latest-only-queue'
import { activeProfileKey } from '../utils/profile-scoped-state'
import { applyMessageEvent, conversationGroups, targetRunsOf, type MessageEventData } from '../utils/conversation-list'
import { StaleServiceProfileResponseError } from '../utils/service-errors'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { useServiceEventStream, type ServiceEvent } from './useServiceEventStream'

/**
 * The conversations of a project for the rail: loaded on project change (cleared first) and on
 * `reload`; reloads asked for while one runs are coalesced into one. Realtime `message` events
 * move a known row forward, and an unknown session of this project reloads the list.
 */
export function useConversationList(projectId: MaybeRefOrGetter<string | null>) {
  const projects = useProjectsStore()
  const activity = useServiceActivityStore()
  const channel = useServiceEventStream()
  const profileKey = activeProfileKey()
  const sessions = ref<ResearchSession[]>([])
  const loading = ref(false)
  const failed = ref(false)
  const loaded = ref(false)
  const queue = shallowRef(createLatestOnlyQueue())
  let generation = 0

  async function load(): Promise<void> {
    const project = toValue(projectId)
    const current = ++generation
    if (!project) return
    loading.value = true
    try {
      const list = await projects.getResearchSessions(project)
      if (current !== generation) return
      sessions.value = list
      failed.value = false
      loaded.value = true
    } catch (failure) {
      if (current !== generation || failure instanceof StaleServiceProfileResponseError) return
      failed.value = true
      reportUiDiagnostic('browser', failure, { operation: 'conversation_list_load', projectId: project })
    } finally {
      if (current === generation) loading.value = false
    }
  }

  function reload(): Promise<void> {
    return queue.value.push(load)
  }

  watch(() => [toValue(projectId), profileKey()], () => {
    sessions.value = []
    loaded.value = false
    failed.value = false
    queue.value = createLatestOnlyQueue()
    void reload()
  }, { immediate: true })

  const stopMessages = channel.onEvent<MessageEventData & Record<string, unknown>>('message', (event: ServiceEvent<MessageEventData & Record<string, unknown>>) => {
    const project = toValue(projectId)
    const data = event.data ?? {}
    const eventProject = event.scope?.projectId
    if (!project || (eventProject && eventProject !== project)) return
    const outcome = applyMessageEvent(sessions.value, {
      sessionId: data.sessionId ?? event.scope?.sessionId,
      timestamp: data.timestamp,
      operation: data.operation,
    })
    if (outcome === 'unknown-session' && eventProject === project) void reload()
  })
  onBeforeUnmount(stopMessages)

  const groups = computed(() => {
    const project = toValue(projectId)
    const snapshot = activity.services[profileKey()]?.snapshot
    return conversationGroups(sessions.value, project ? targetRunsOf(snapshot, project) : new Map())
  })

  /** Deletes a conversation; the row leaves the list only when the service agreed. */
  async function remove(sessionId: string): Promise<void> {
    await projects.deleteResearchSession(sessionId)
    sessions.value = sessions.value.filter(session => session.id !== sessionId)
  }

  return { sessions, groups, loading, loaded, failed, reload, remove }
}
