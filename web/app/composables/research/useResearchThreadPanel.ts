import { computed, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useProjectsStore } from '../../stores/projects'
import { StaleServiceProfileResponseError } from '../../utils/service-errors'
import { useServiceAuth } from '../useServiceAuth'
import { useResearchContext } from './useResearchContext'
import { useResearchConversation } from './useResearchConversation'
import { useResearchEventHistory } from './useResearchEventHistory'
import { useResearchMessageActions } from './useResearchMessageActions'
import { useResearchPanelState, type ResearchActionMode } from './useResearchPanelState'
import { useResearchRunState } from './useResearchRunState'
import { useResearchRunStatusCache } from './useResearchRunStatusCache'
import { useResearchSession, type PaceControl, type PreparedResearchImage, type ResearchHostContext } from './useResearchSession'
import { useSessionEventFilter } from './useSessionEventFilter'

// One open thread panel: its state, conversation, research events, realtime events, run state,
// sending and message actions, wired in the order a thread change needs (state first, listeners last).

export interface ResearchThreadPanelOptions {
  projectId: MaybeRefOrGetter<string | null | undefined>
  project?: MaybeRefOrGetter<Record<string, unknown> | null | undefined>
  requestedSessionId?: MaybeRefOrGetter<string | null | undefined>
  open?: MaybeRefOrGetter<boolean>
  enabled?: MaybeRefOrGetter<boolean>
  fixedTarget?: MaybeRefOrGetter<unknown>
  hostContext?: MaybeRefOrGetter<ResearchHostContext | undefined>
  initialQuestion?: MaybeRefOrGetter<string | null | undefined>
  takeInitialImages?(): PreparedResearchImage[]
  defaultActionMode?: MaybeRefOrGetter<ResearchActionMode>
  onSessionChange?(sessionId: string | null): void
  onToolCalls?(sessionId: string, calls: unknown[]): void
  scrollToEnd?(): void
  /** The pace of the panel's thread, asked for when a thread opens (set up after the panel). */
  pace?(): PaceControl
  playTone?(): void
  now?(): number
}

export function useResearchThreadPanel(options: ResearchThreadPanelOptions) {
  const store = useProjectsStore()
  const auth = useServiceAuth()
  const state = useResearchPanelState({
    sessionId: toValue(options.requestedSessionId) ?? null,
    actionMode: toValue(options.defaultActionMode),
    onSessionChange: options.onSessionChange,
    playTone: options.playTone,
  })
  const composerText = ref('')
  const profile = computed(() => {
    const context = auth.profileContexts.activeContext.value
    return context ? { profileId: context.profileId, activeTeamId: context.activeTeamId } : null
  })
  const context = useResearchContext({ profile, sessionId: state.sessionId, projectId: options.projectId, store })
  // Follows the channel once the filter exists; the histories reload when it comes back.
  const connected = ref(false)
  // A refresh answered after a profile switch belongs to no open thread any more.
  const refreshError = (message: string, error: unknown) => {
    if (!(error instanceof StaleServiceProfileResponseError)) state.showError(message)
  }
  const conversation = useResearchConversation({
    sessionId: state.sessionId, connected, getMessages: context.getResearchMessages, onReconnectError: refreshError,
  })
  const eventHistory = useResearchEventHistory({
    sessionId: state.sessionId, connected, getEvents: context.getResearchEvents, onReconnectError: refreshError,
  })
  const cache = useResearchRunStatusCache(options.projectId, state.sessionId, options.now)
  const filter = useSessionEventFilter(state.sessionId, options.projectId, options.enabled ?? true, state.pendingSend)

  const session = useResearchSession({
    state,
    projectId: options.projectId,
    project: options.project ?? null,
    requestedSessionId: options.requestedSessionId ?? null,
    open: options.open ?? true,
    fixedTarget: options.fixedTarget,
    hostContext: options.hostContext,
    initialQuestion: options.initialQuestion,
    takeInitialImages: options.takeInitialImages,
    pace: options.pace && {
      restore: (threadId, mode) => options.pace!().restore(threadId, mode),
      resetForNewThread: () => options.pace!().resetForNewThread(),
    },
    conversation,
    eventHistory,
    context,
    cache,
    // The run state is wired last (it needs the actions, which need the session); opening calls it later.
    restoreResearchRunStatus: () => runState.restoreResearchRunStatus(),
    store,
    onToolCalls: options.onToolCalls,
    scrollToEnd: options.scrollToEnd,
  })
  const actions = useResearchMessageActions({ state, conversation, session, store, composerText })
  const runState = useResearchRunState({
    state,
    projectId: options.projectId,
    streamedAssistant: conversation.streamedAssistant,
    storedMessageIds: () => new Set(conversation.storedMessages.value.map(message => message.id)),
    filter,
    reconnectGeneration: filter.reconnectGeneration,
    cache,
    store,
    placeKey: context.placeKey,
    retryLastUserMessage: actions.retryLastUserMessage,
    scrollToEnd: options.scrollToEnd,
  })

  filter.onEvent('message', event => conversation.applyMessageEvent(event.data))
  filter.onEvent('research-event', event => eventHistory.applyEvent(event.data))
  watch(filter.isConnected, (isConnected) => { connected.value = isConnected }, { flush: 'sync', immediate: true })

  return {
    state, context, conversation, eventHistory, filter, cache, session, actions, runState, composerText,
  }
}
