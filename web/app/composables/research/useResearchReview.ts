import { computed, ref, shallowRef, toValue, type MaybeRefOrGetter } from 'vue'
import {
  applyOutcome, isPendingAfterApply, normaliseChanges, selectableChangeIds, selectedEdits, type Change,
} from '../../utils/research/changeSets'
import type { ResearchMessage } from '../../utils/research/types'

// The review of one proposed change set in a thread panel: what is selected and edited, applying
// the selection, and discarding the proposal.

export type ReviewStep = 0 | 1 | 2

export interface ResearchReviewOptions {
  projectId: MaybeRefOrGetter<string | null | undefined>
  apply(projectId: string, changeSetId: string, selected: string[], edits?: Record<string, unknown>): Promise<unknown>
  cancel(projectId: string, messageId: string): Promise<void>
  /** Replaces the shown message with the same id. */
  updateProposalMessage(message: ResearchMessage): void
  onUpdated?(target: unknown): void
  onError(message: string | null): void
  setLoading(loading: boolean): void
  texts: { applyFailed: string, cancelFailed: string }
}

function failureText(error: unknown, fallback: string): string {
  const data = typeof error === 'object' && error !== null ? (error as { data?: { message?: unknown } }).data : undefined
  if (typeof data?.message === 'string' && data.message) return data.message
  return error instanceof Error && error.message ? error.message : fallback
}

export function useResearchReview(options: ResearchReviewOptions) {
  const reviewMessage = shallowRef<ResearchMessage | null>(null)
  const reviewStep = ref<ReviewStep>(0)
  const selectedChangeIds = ref<string[]>([])
  const applyingChanges = ref(false)
  const edits = shallowRef<Record<string, unknown>>({})
  const reviewOpen = computed(() => reviewMessage.value !== null)
  const changes = computed<Change[]>(() => normaliseChanges(reviewMessage.value?.changes))

  function openReview(message: ResearchMessage): boolean {
    if (normaliseChanges(message.changes).length === 0 || typeof message.changeSetId !== 'string' || !message.changeSetId) return false
    reviewMessage.value = message
    selectedChangeIds.value = selectableChangeIds(normaliseChanges(message.changes))
    edits.value = {}
    reviewStep.value = 0
    return true
  }

  function closeReview(): void {
    if (applyingChanges.value) return
    reviewMessage.value = null
    reviewStep.value = 0
  }

  function recordEdit(changeId: string, after: unknown): void {
    edits.value = { ...edits.value, [changeId]: after }
  }

  function replaceMessage(message: ResearchMessage): void {
    reviewMessage.value = message
    options.updateProposalMessage(message)
  }

  async function applyReviewedChanges(): Promise<void> {
    const message = reviewMessage.value
    const projectId = toValue(options.projectId)
    const changeSetId = message?.changeSetId
    const selected = [...selectedChangeIds.value]
    if (!message || !projectId || typeof changeSetId !== 'string' || selected.length === 0 || applyingChanges.value) return
    applyingChanges.value = true
    options.onError(null)
    reviewStep.value = 1
    try {
      const chosenEdits = selectedEdits(edits.value, selected)
      const result = await options.apply(projectId, changeSetId, selected, Object.keys(chosenEdits).length > 0 ? chosenEdits : undefined)
      const outcome = applyOutcome(result)
      const applyResult = {
        appliedChangeIds: outcome.applied, conflictedChangeIds: outcome.conflicted, pendingChangeIds: outcome.pending,
      }
      replaceMessage({ ...message, applyResult, pending: isPendingAfterApply(outcome) })
      reviewStep.value = 2
      if (outcome.applied.length > 0) options.onUpdated?.(message.target)
    } catch (error) {
      options.onError(failureText(error, options.texts.applyFailed))
      reviewStep.value = 0
    } finally {
      applyingChanges.value = false
    }
  }

  async function cancelSuggestion(): Promise<void> {
    const message = reviewMessage.value
    const projectId = toValue(options.projectId)
    if (!message) return
    options.setLoading(true)
    options.onError(null)
    try {
      if (projectId && message.id) await options.cancel(projectId, message.id)
      replaceMessage({ ...message, cancelled: true, pending: false })
      reviewMessage.value = null
    } catch (error) {
      options.onError(failureText(error, options.texts.cancelFailed))
    } finally {
      options.setLoading(false)
    }
  }

  return {
    reviewMessage, reviewStep, selectedChangeIds, applyingChanges, reviewOpen, edits, changes,
    openReview, closeReview, recordEdit, applyReviewedChanges, cancelSuggestion, updateProposalMessage: replaceMessage,
  }
}
