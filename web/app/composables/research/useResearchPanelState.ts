import { ref, shallowRef, watch, type Ref } from 'vue'
import { playAttentionTone } from '../../utils/research/attention-tone'
import { researchStatusSentences } from '../../utils/research/errors'
import type { AgentExecutionStatus } from '../../utils/research/types'

// The state of one open thread panel that the session, run-state and message-action composables
// share. Created before anything that listens to the thread, so a thread change clears it first.

export type ResearchActionMode = 'planning' | 'act' | 'auto'
export type ResearchEffort = 'low' | 'medium' | 'high'
export type RetryAction = () => unknown

export interface ResearchPanelStateOptions {
  sessionId?: string | null
  actionMode?: ResearchActionMode
  effort?: ResearchEffort
  onSessionChange?(sessionId: string | null): void
  playTone?(): void
}

export function useResearchPanelState(options: ResearchPanelStateOptions = {}) {
  const state = {
    sessionId: ref<string | null>(options.sessionId ?? null),
    title: ref(''),
    actionMode: ref<ResearchActionMode>(options.actionMode ?? 'planning'),
    effort: ref<ResearchEffort>(options.effort ?? 'medium'),
    target: shallowRef<unknown>(null),
    restoredTaskId: ref<string | null>(null),
    projectContext: shallowRef<Record<string, unknown> | null>(null),
    aboutDecision: shallowRef<Record<string, unknown> | null>(null),
    sessionLoading: ref(false),
    pendingSend: ref(false),
    loading: ref(false),
    stopping: ref(false),
    stopRequested: ref(false),
    researchRunActive: ref(false),
    followUpAwaitingPickup: ref(false),
    agentStatusMessage: ref<string>(researchStatusSentences.working),
    agentExecutionStatus: shallowRef<AgentExecutionStatus | null>(null),
    taskRunExecutionStatuses: shallowRef<Record<string, AgentExecutionStatus>>({}),
    linkedTaskRunId: ref<string | null>(null),
    activeResearchRunId: ref<string | null>(null),
    cachedRunRestored: ref(false),
    error: ref<string | null>(null),
    retryAction: shallowRef<RetryAction | null>(null) as Ref<RetryAction | null>,
  }

  function showError(message: string): void {
    if (state.error.value === message) return
    state.error.value = message
    ;(options.playTone ?? playAttentionTone)()
  }

  watch(state.sessionId, (sessionId) => {
    state.agentExecutionStatus.value = null
    state.taskRunExecutionStatuses.value = {}
    state.linkedTaskRunId.value = null
    state.activeResearchRunId.value = null
    state.followUpAwaitingPickup.value = false
    options.onSessionChange?.(sessionId)
  }, { flush: 'sync' })

  return { ...state, showError }
}

export type ResearchPanelState = ReturnType<typeof useResearchPanelState>
