import { shallowRef, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { playAttentionTone } from '../../utils/research/attention-tone'
import {
  appliedEntity, isApprovedAndApplied, isInspectingStatus, notAppliedError, pendingToolCallOf, toolName,
  type ApprovedEntity, type PendingToolCall,
} from '../../utils/research/toolCallValues'
import { removeToolCallDraft, toolCallDraftKey } from '../../utils/research/toolCallDrafts'
import { isRecord } from '../../utils/research/types'

// The one call of a thread the agent waits on: found by listing, replaced by live events, answered once.

export interface ToolCallChannelEvent {
  data?: unknown
}

export interface ResolvedToolCall {
  call: PendingToolCall
  /** The approval went through but the service did not apply it; its error stays shown. */
  notApplied: boolean
}

export interface PendingToolCallTrackerOptions {
  sessionId: MaybeRefOrGetter<string | null | undefined>
  connected: MaybeRefOrGetter<boolean>
  getCalls(sessionId: string): Promise<unknown[]>
  resolveCall(sessionId: string, toolCallId: string, value: unknown): Promise<unknown>
  onEvent(type: 'research-tool-call' | 'research-tool-call-resolved' | 'agent-status', handler: (event: ToolCallChannelEvent) => void): unknown
  onUpdated?(entity: ApprovedEntity): void
  onProjectCreated?(created: { projectId: string, sessionId: string, entity: Record<string, unknown> }): void
  /** A text to show, or null to clear the panel's error. */
  onError?(message: string | null): void
  onResolved?(resolved: ResolvedToolCall): void
  onReceivedCall?(call: PendingToolCall): void
  texts: { notApplied: string, failed: string }
  storage?: () => Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null
  playTone?(): void
}

function messageOf(error: unknown): string | null {
  if (isRecord(error) && isRecord(error.data) && typeof error.data.message === 'string' && error.data.message) return error.data.message
  return error instanceof Error && error.message ? error.message : null
}

function sessionStorageOrNull(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.sessionStorage
  } catch {
    return null
  }
}

export function usePendingToolCallTracker(options: PendingToolCallTrackerOptions) {
  const pendingResearchToolCall = shallowRef<PendingToolCall | null>(null)
  const resolvingResearchToolCall = ref(false)
  const currentSessionId = () => toValue(options.sessionId) || null
  const playTone = options.playTone ?? playAttentionTone
  const storage = options.storage ?? sessionStorageOrNull
  let generation = 0
  const running = new Map<string, Promise<void>>()

  function setPending(call: PendingToolCall | null): void {
    if (call && call.toolCallId !== pendingResearchToolCall.value?.toolCallId) playTone()
    pendingResearchToolCall.value = call
  }

  function refreshPendingResearchToolCall(sessionId: string | null = currentSessionId()): Promise<void> {
    if (!sessionId) return Promise.resolve()
    const shared = running.get(sessionId)
    if (shared) return shared
    const started = ++generation
    const request = options.getCalls(sessionId)
      .then((calls) => {
        if (currentSessionId() !== sessionId || generation !== started) return
        setPending(pendingToolCallOf(calls[0]))
      })
      .catch(() => {})
      .finally(() => running.delete(sessionId))
    running.set(sessionId, request)
    return request
  }

  function belongsHere(data: Record<string, unknown>, required: boolean): boolean {
    if (typeof data.sessionId !== 'string') return !required
    return data.sessionId === currentSessionId()
  }

  options.onEvent('research-tool-call', (event) => {
    const call = pendingToolCallOf(event.data)
    if (!call || !currentSessionId()) return
    if ((call.sessionId ?? (isRecord(event.data) ? event.data.sessionId : undefined)) !== currentSessionId()) return
    generation += 1
    setPending(call)
    options.onReceivedCall?.(call)
  })

  options.onEvent('research-tool-call-resolved', (event) => {
    const data = isRecord(event.data) ? event.data : {}
    if (!belongsHere(data, true)) return
    generation += 1
    if (data.toolCallId === pendingResearchToolCall.value?.toolCallId) pendingResearchToolCall.value = null
  })

  options.onEvent('agent-status', (event) => {
    const data = isRecord(event.data) ? event.data : {}
    if (data.status !== 'execution' || !belongsHere(data, false)) return
    if (isInspectingStatus(data.message)) void refreshPendingResearchToolCall()
  })

  watch(currentSessionId, (sessionId) => {
    pendingResearchToolCall.value = null
    void refreshPendingResearchToolCall(sessionId)
  }, { immediate: true })

  watch(() => toValue(options.connected), (connected, was) => {
    if (connected && was === false) void refreshPendingResearchToolCall()
  })

  function reportApplied(call: PendingToolCall, sessionId: string, answer: unknown): void {
    if (!isApprovedAndApplied(answer)) return
    const entity = appliedEntity(call, answer)
    if (entity) options.onUpdated?.(entity)
    const value = isRecord(answer) && isRecord(answer.value) ? answer.value : {}
    const created = isRecord(value.entity) ? value.entity : null
    if (toolName(call.name) === 'createProject' && entity?.id) {
      options.onProjectCreated?.({ projectId: entity.id, sessionId, entity: created ?? { id: entity.id } })
    }
  }

  async function resolveResearchToolCall(value: unknown): Promise<void> {
    const call = pendingResearchToolCall.value
    const sessionId = currentSessionId()
    if (!call || !sessionId || resolvingResearchToolCall.value) return
    resolvingResearchToolCall.value = true
    try {
      let answer: unknown
      try {
        answer = await options.resolveCall(sessionId, call.toolCallId, value)
      } catch (error) {
        options.onError?.(messageOf(error) ?? options.texts.failed)
        return
      }
      removeToolCallDraft(storage(), toolCallDraftKey(sessionId, call.toolCallId))
      if (currentSessionId() !== sessionId) return
      const notApplied = notAppliedError(answer)
      if (notApplied) {
        options.onError?.(notApplied.error ?? options.texts.notApplied)
      } else {
        options.onError?.(null)
        reportApplied(call, sessionId, answer)
      }
      if (pendingResearchToolCall.value?.toolCallId === call.toolCallId) pendingResearchToolCall.value = null
      options.onResolved?.({ call, notApplied: !!notApplied })
    } finally {
      resolvingResearchToolCall.value = false
    }
  }

  return { pendingResearchToolCall, resolvingResearchToolCall, refreshPendingResearchToolCall, resolveResearchToolCall }
}
