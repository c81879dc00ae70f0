import { computed, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import type { Decision } from '../../utils/decisions/decision-helpers'
import { sharedState } from '../../utils/shared-state'

// The decision the next message of a thread is about, one for the whole interface.

export interface DecisionAskScope {
  sessionId: string
  decisionId: string
  question: string
  cause: string | null
}

export function useDecisionAskScope() {
  const pending = sharedState<DecisionAskScope | null>('decision-ask-scope', () => null)

  /** Takes the decision as the scope of its thread's next message; false when it has no thread. */
  function ask(decision: Decision): boolean {
    if (typeof decision.threadId !== 'string' || decision.threadId === '') return false
    pending.value = {
      sessionId: decision.threadId,
      decisionId: decision.id,
      question: decision.question,
      cause: typeof decision.cause === 'string' ? decision.cause : null,
    }
    return true
  }

  function scopeFor(threadId: string | null | undefined): DecisionAskScope | null {
    return threadId && pending.value?.sessionId === threadId ? pending.value : null
  }

  function clear(): void {
    pending.value = null
  }

  return { pending: computed(() => pending.value), ask, scopeFor, clear }
}

/**
 * Lets an open thread panel take the pending scope of its thread into the decision its next
 * message is about; once that message is sent (the panel empties it), the scope is cleared.
 */
export function takeDecisionAskScope(sessionId: MaybeRefOrGetter<string | null | undefined>, aboutDecision: Ref<Record<string, unknown> | null>): void {
  const scope = useDecisionAskScope()
  watch(() => scope.scopeFor(toValue(sessionId)), (taken) => {
    if (taken) aboutDecision.value = { decisionId: taken.decisionId, question: taken.question, cause: taken.cause }
  }, { immediate: true })
  watch(aboutDecision, (now, before) => {
    if (!now && before && scope.pending.value?.decisionId === before.decisionId) scope.clear()
  })
}
