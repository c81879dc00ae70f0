import { computed, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import type { Translator } from '../../utils/activity/execution-state'
import {
  applyOutcome, changeWarnings, isPendingAfterApply, normaliseChanges, selectableChangeIds, selectedEdits, toggleWithDependencies,
  type ApplyOutcome, type Change,
} from '../../utils/research/changeSets'
import { toDisplayMessages } from '../../utils/research/display-messages'
import { researchMessagePageSize } from '../../utils/research/pages'
import type { ResearchMessage, StoredResearchMessage } from '../../utils/research/types'
import { apiErrorText } from '../../utils/service-errors'
import { useProjectsStore, type ResearchSession } from '../../stores/projects'

// One proposed change set reviewed on a page of its own: found in its thread, selected with what
// its changes refer to, edited, applied or discarded.

export interface ChangeSetReviewStore {
  getResearchSessionMessages(id: string, offset?: number): Promise<StoredResearchMessage[]>
  getResearchSession(id: string): Promise<ResearchSession>
  applyResearchChanges(projectId: string, changeSetId: string, selected: string[], edits?: Record<string, unknown>): Promise<unknown>
  cancelResearchSuggestion(projectId: string, messageId: string): Promise<void>
}

export interface ChangeSetReviewOptions {
  projectId: MaybeRefOrGetter<string>
  sessionId: MaybeRefOrGetter<string>
  messageId: MaybeRefOrGetter<string>
  t: Translator
  store?: ChangeSetReviewStore
}

/** A failed apply or discard with the service's reason (possibly empty); null when it went through. */
export type ReviewActionFailure = { why: string } | null

function isProposal(message: ResearchMessage | undefined): message is ResearchMessage {
  return !!message && normaliseChanges(message.changes).length > 0 && typeof message.changeSetId === 'string' && !!message.changeSetId
}

/** The changes a result still lists as waiting; without a result, none is known to be settled. */
function pendingIn(result: ApplyOutcome | null): Set<string> | null {
  return result ? new Set(result.pending) : null
}

export function useChangeSetReview(options: ChangeSetReviewOptions) {
  const store = options.store ?? useProjectsStore()
  const message = shallowRef<ResearchMessage | null>(null)
  const conversationTitle = ref('')
  const selected = ref<string[]>([])
  const edits = shallowRef<Record<string, unknown>>({})
  const loading = ref(false)
  const error = ref<string | null>(null)
  const applying = ref(false)
  const discarding = ref(false)
  const result = shallowRef<ApplyOutcome | null>(null)
  let loadRound = 0

  const proposed = computed<Change[]>(() => normaliseChanges(message.value?.changes))
  const changes = computed<Change[]>(() => proposed.value.map(change => (change.id && change.id in edits.value ? { ...change, after: edits.value[change.id] } : change)))
  const settled = computed(() => !message.value || message.value.cancelled === true || message.value.pending !== true)
  // Applied: not waiting any more and not refused for a conflict (a conflicted change was never applied).
  const done = computed<string[]>(() => {
    const pending = pendingIn(result.value)
    if (!pending || !result.value) return []
    const conflicted = new Set(result.value.conflicted)
    return selectableChangeIds(changes.value).filter(id => !pending.has(id) && !conflicted.has(id))
  })
  const selectable = computed(() => selectableChangeIds(changes.value))
  const warnings = computed(() => changeWarnings(changes.value, selected.value, options.t))
  // The clashes of each change with other checked ones; the advice note is no clash.
  const conflicts = computed(() => {
    const advice = options.t('approvals.warnings.advice')
    return new Map([...warnings.value].map(([id, texts]) => [id, texts.filter(text => text !== advice)]))
  })

  function clear(): void {
    message.value = null
    conversationTitle.value = ''
    selected.value = []
    edits.value = {}
    error.value = null
    result.value = null
  }

  async function findMessage(sessionId: string, messageId: string): Promise<StoredResearchMessage[]> {
    const read: StoredResearchMessage[] = []
    for (let offset = 0; ; offset += researchMessagePageSize) {
      const page = await store.getResearchSessionMessages(sessionId, offset)
      read.unshift(...page)
      if (page.some(entry => entry.id === messageId) || page.length < researchMessagePageSize) return read
    }
  }

  function startingSelection(proposal: ResearchMessage, outcome: ApplyOutcome | null): string[] {
    if (proposal.pending !== true) return []
    const pending = pendingIn(outcome)
    return selectableChangeIds(normaliseChanges(proposal.changes)).filter(id => !pending || pending.has(id))
  }

  async function load(): Promise<void> {
    const round = ++loadRound
    const sessionId = toValue(options.sessionId)
    const messageId = toValue(options.messageId)
    clear()
    loading.value = true
    try {
      const stored = await findMessage(sessionId, messageId)
      if (round !== loadRound) return
      const found = toDisplayMessages(stored).find(entry => entry.id === messageId)
      if (!isProposal(found)) {
        error.value = options.t('reviewPage.gone')
        return
      }
      const outcome = found.applyResult ? applyOutcome(found.applyResult) : null
      message.value = found
      result.value = outcome
      selected.value = startingSelection(found, outcome)
      try {
        const thread = await store.getResearchSession(sessionId)
        if (round === loadRound) conversationTitle.value = typeof thread.title === 'string' ? thread.title : ''
      } catch {
        // The title stays empty; the proposal itself was read.
      }
    } catch (failure) {
      if (round === loadRound) error.value = apiErrorText(failure, options.t('reviewPage.readFailed'))
    } finally {
      if (round === loadRound) loading.value = false
    }
  }

  function toggle(id: string): void {
    if (settled.value || !selectable.value.includes(id) || done.value.includes(id)) return
    const doneIds = new Set(done.value)
    selected.value = toggleWithDependencies(changes.value, selected.value, id).filter(changeId => !doneIds.has(changeId))
  }

  function edit(changeId: string, after: unknown): void {
    if (!selectable.value.includes(changeId)) return
    edits.value = { ...edits.value, [changeId]: after }
    if (!selected.value.includes(changeId) && !settled.value) toggle(changeId)
  }

  function undoEdit(changeId: string): void {
    const rest = { ...edits.value }
    delete rest[changeId]
    edits.value = rest
  }

  async function apply(): Promise<ReviewActionFailure> {
    const proposal = message.value
    const changeSetId = proposal?.changeSetId
    const chosen = [...selected.value]
    if (!proposal || typeof changeSetId !== 'string' || chosen.length === 0 || applying.value) return null
    applying.value = true
    try {
      const chosenEdits = selectedEdits(edits.value, chosen)
      const answer = await store.applyResearchChanges(
        toValue(options.projectId), changeSetId, chosen, Object.keys(chosenEdits).length > 0 ? chosenEdits : undefined,
      )
      const outcome = applyOutcome(answer)
      result.value = outcome
      message.value = {
        ...proposal,
        applyResult: { appliedChangeIds: outcome.applied, conflictedChangeIds: outcome.conflicted, pendingChangeIds: outcome.pending },
        pending: isPendingAfterApply(outcome),
      }
      const stillPending = new Set(outcome.pending)
      const applied = new Set(outcome.applied)
      selected.value = selected.value.filter(id => stillPending.has(id) && !applied.has(id))
      return null
    } catch (failure) {
      return { why: apiErrorText(failure, '') }
    } finally {
      applying.value = false
    }
  }

  async function discard(): Promise<ReviewActionFailure> {
    const proposal = message.value
    if (!proposal?.id || discarding.value) return null
    discarding.value = true
    try {
      await store.cancelResearchSuggestion(toValue(options.projectId), proposal.id)
      message.value = { ...proposal, cancelled: true, pending: false }
      return null
    } catch (failure) {
      return { why: apiErrorText(failure, '') }
    } finally {
      discarding.value = false
    }
  }

  watch(() => [toValue(options.sessionId), toValue(options.messageId)], () => { void load() })

  return {
    message, conversationTitle, changes, selected, done, edits, loading, error, applying, discarding, result, settled,
    selectable, warnings, conflicts, load, apply, discard, edit, undoEdit, toggle,
  }
}
