import { getCurrentScope, onScopeDispose, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import { applyAssistantDelta, createAppliedDeltaSequences, wellFormedDeltaRun } from '../../utils/research/assistant-delta'
import { researchFailures, researchStatusSentences } from '../../utils/research/errors'
import { executionStatusOf, executionStatusSentence, isNewerExecutionStatus } from '../../utils/research/execution-status'
import { isRecord, type StreamedAssistant } from '../../utils/research/types'
import { StaleServiceProfileResponseError, apiErrorText } from '../../utils/service-errors'
import type { useProjectsStore } from '../../stores/projects'
import type { ServiceEvent } from '../useServiceEventStream'
import type { ResearchPanelState } from './useResearchPanelState'
import type { useResearchRunStatusCache } from './useResearchRunStatusCache'
import type { useSessionEventFilter } from './useSessionEventFilter'

// The state of the agent's run on the open thread, driven by its realtime events: status, the
// streamed answer, the end of the run, recovery after a reconnect, and stopping.

export const reconnectStatusWaitMs = 3000

export interface ResearchRunStateOptions {
  state: ResearchPanelState
  projectId: MaybeRefOrGetter<string | null | undefined>
  streamedAssistant: Ref<StreamedAssistant | null>
  storedMessageIds(): ReadonlySet<string>
  filter: Pick<ReturnType<typeof useSessionEventFilter>, 'onEvent'>
  reconnectGeneration: MaybeRefOrGetter<number>
  cache: ReturnType<typeof useResearchRunStatusCache>
  store: Pick<ReturnType<typeof useProjectsStore>, 'stopResearch'>
  /** Where the panel is now (profile, team, project, thread); a stop answered for another place changes nothing. */
  placeKey(): string
  retryLastUserMessage(): unknown
  scrollToEnd?(): void
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value ? value : undefined
}

export function useResearchRunState(options: ResearchRunStateOptions) {
  const { state, cache, streamedAssistant } = options
  const appliedDeltaSequences = createAppliedDeltaSequences()
  const reconnectTimers = new Set<ReturnType<typeof setTimeout>>()
  let executionStatusArrived = false

  const dataOf = (event: ServiceEvent): Record<string, unknown> => (isRecord(event.data) ? event.data : {})
  const ofOtherThread = (data: Record<string, unknown>) => !!text(data.sessionId) && data.sessionId !== state.sessionId.value

  function endRun(): void {
    state.activeResearchRunId.value = null
    state.followUpAwaitingPickup.value = false
    state.cachedRunRestored.value = false
    cache.clear()
    state.researchRunActive.value = false
    state.loading.value = false
    state.agentExecutionStatus.value = null
  }

  /** Whether a streamed answer is held that belongs to this run (any answer when the event names no run). */
  function streamedBelongsTo(runId: string | undefined): boolean {
    const streamed = streamedAssistant.value
    return !!streamed && (!runId || streamed.researchRunId === runId)
  }

  function onExecution(data: Record<string, unknown>): void {
    executionStatusArrived = true
    const runId = text(data.researchRunId) ?? null
    if (runId !== state.activeResearchRunId.value) state.agentExecutionStatus.value = null
    state.activeResearchRunId.value = runId
    if (streamedAssistant.value && streamedAssistant.value.researchRunId !== runId) streamedAssistant.value = null
    state.cachedRunRestored.value = false
    state.researchRunActive.value = true
    state.loading.value = true
    state.agentStatusMessage.value = text(data.message) ?? researchStatusSentences.working
    cache.save(state.agentStatusMessage.value, runId)
    state.error.value = null
  }

  function runsDiffer(runId: string | undefined): boolean {
    const followed = state.activeResearchRunId.value
    return !!runId && !!followed && runId !== followed
  }

  function onExecutionFail(data: Record<string, unknown>): void {
    const runId = text(data.researchRunId)
    if (state.stopRequested.value || runsDiffer(runId)) return
    if (streamedBelongsTo(runId)) streamedAssistant.value = null
    endRun()
    state.agentStatusMessage.value = text(data.message) ?? researchStatusSentences.failed
    state.showError(text(data.message) ?? researchFailures.response)
  }

  function onRunEnded(status: 'executed' | 'cancelled', data: Record<string, unknown>): void {
    const runId = text(data.researchRunId)
    if (runsDiffer(runId)) return
    if (streamedBelongsTo(runId)) {
      const finalId = text(data.assistantMessageId)
      if (status === 'executed' && finalId && runId) {
        streamedAssistant.value = { ...streamedAssistant.value!, assistantMessageId: finalId }
        if (options.storedMessageIds().has(finalId)) streamedAssistant.value = null
      } else {
        streamedAssistant.value = null
      }
    }
    endRun()
    if (status === 'cancelled') {
      state.error.value = null
      state.retryAction.value = null
    }
    state.agentStatusMessage.value = text(data.message)
      ?? (status === 'cancelled' ? researchStatusSentences.stopped : researchStatusSentences.complete)
  }

  function onIdle(): void {
    state.followUpAwaitingPickup.value = false
    state.cachedRunRestored.value = false
    state.agentExecutionStatus.value = null
    cache.clear()
    state.researchRunActive.value = false
    state.loading.value = false
  }

  function onAgentStatus(event: ServiceEvent): void {
    const data = dataOf(event)
    if (ofOtherThread(data)) return
    switch (data.status) {
      case 'execution': return onExecution(data)
      case 'execution_fail': return onExecutionFail(data)
      case 'executed': return onRunEnded('executed', data)
      case 'cancelled': return onRunEnded('cancelled', data)
      case 'idle': return onIdle()
    }
  }

  function onExecutionStatus(event: ServiceEvent): void {
    const data = dataOf(event)
    if (ofOtherThread(data)) return
    const status = executionStatusOf(data)
    if (!status) return
    const taskRunId = text(status.taskExecutionRunId)
    if (taskRunId) {
      const held = state.taskRunExecutionStatuses.value[taskRunId]
      if (isNewerExecutionStatus(status, held)) state.taskRunExecutionStatuses.value = { ...state.taskRunExecutionStatuses.value, [taskRunId]: status }
      return
    }
    const runId = text(status.researchRunId)
    if (!runId || runId !== state.activeResearchRunId.value) return
    if (!isNewerExecutionStatus(status, state.agentExecutionStatus.value)) return
    state.agentExecutionStatus.value = status
    state.agentStatusMessage.value = executionStatusSentence(status)
    cache.save(state.agentStatusMessage.value, runId)
  }

  function onAssistantDelta(event: ServiceEvent): void {
    const data = dataOf(event)
    // A malformed piece changes nothing, not even which run is followed.
    const runId = wellFormedDeltaRun(data, state.sessionId.value)
    if (!runId) return
    const followed = state.activeResearchRunId.value
    if (followed && runId !== followed) return
    if (!followed) state.activeResearchRunId.value = runId
    if (data.reset === true) state.followUpAwaitingPickup.value = false
    const next = applyAssistantDelta(streamedAssistant.value, data, state.sessionId.value, appliedDeltaSequences)
    if (next === streamedAssistant.value) return
    streamedAssistant.value = next
    options.scrollToEnd?.()
  }

  function onError(event: ServiceEvent): void {
    const data = dataOf(event)
    if (ofOtherThread(data)) return
    streamedAssistant.value = null
    endRun()
    state.showError(text(data.error) ?? researchFailures.response)
    state.retryAction.value = data.retryable === false ? null : () => options.retryLastUserMessage()
  }

  function restoreResearchRunStatus(): void {
    const entry = cache.restore()
    if (!entry) {
      state.cachedRunRestored.value = false
      return
    }
    state.researchRunActive.value = true
    state.loading.value = true
    state.cachedRunRestored.value = true
    state.agentStatusMessage.value = entry.message
  }

  async function stopResearch(): Promise<void> {
    const sessionId = state.sessionId.value
    if (!sessionId || state.stopping.value) return
    const stoppedFrom = options.placeKey()
    state.stopping.value = true
    state.stopRequested.value = true
    streamedAssistant.value = null
    state.activeResearchRunId.value = null
    state.cachedRunRestored.value = false
    cache.clear()
    state.agentStatusMessage.value = researchStatusSentences.stopping
    state.error.value = null
    try {
      const answer = await options.store.stopResearch(toValue(options.projectId), sessionId)
      if (options.placeKey() !== stoppedFrom) return
      if (answer?.stopped !== true) {
        state.researchRunActive.value = false
        state.loading.value = false
        state.agentExecutionStatus.value = null
        state.error.value = null
        state.retryAction.value = null
        state.agentStatusMessage.value = researchStatusSentences.stopped
      }
    } catch (error) {
      if (options.placeKey() !== stoppedFrom || error instanceof StaleServiceProfileResponseError) return
      state.stopRequested.value = false
      state.showError(apiErrorText(error, researchFailures.stop))
    } finally {
      state.stopping.value = false
    }
  }

  function watchAfterReconnect(): void {
    if (!state.researchRunActive.value) return
    executionStatusArrived = false
    const sessionId = state.sessionId.value
    const timer = setTimeout(() => {
      reconnectTimers.delete(timer)
      if (executionStatusArrived || !state.researchRunActive.value || state.sessionId.value !== sessionId) return
      endRun()
    }, reconnectStatusWaitMs)
    reconnectTimers.add(timer)
  }

  const unsubscribers = [
    options.filter.onEvent('agent-status', onAgentStatus),
    options.filter.onEvent('agent-execution-status', onExecutionStatus),
    options.filter.onEvent('research-assistant-delta', onAssistantDelta),
    options.filter.onEvent('error', onError),
  ]
  watch(() => toValue(options.reconnectGeneration), watchAfterReconnect, { flush: 'sync' })

  function dispose(): void {
    for (const unsubscribe of unsubscribers) unsubscribe()
    for (const timer of reconnectTimers) clearTimeout(timer)
    reconnectTimers.clear()
  }
  if (getCurrentScope()) onScopeDispose(dispose)

  return { restoreResearchRunStatus, stopResearch, dispose }
}
