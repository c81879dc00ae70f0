import { computed, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { toDisplayMessages } from '../../utils/research/display-messages'
import type { ResearchMessage, StoredResearchMessage, StreamedAssistant } from '../../utils/research/types'
import { useResearchMessageHistory } from './useResearchMessageHistory'

// The conversation a panel shows: the stored messages converted for display, then the user's own
// messages that the service has not stored yet, and the answer being streamed.

export interface ResearchConversationOptions {
  sessionId: MaybeRefOrGetter<string | null | undefined>
  connected: MaybeRefOrGetter<boolean>
  getMessages(sessionId: string, offset: number): Promise<StoredResearchMessage[]>
  onReconnectError?(message: string, error: unknown): void
}

function timeOf(timestamp: string): number {
  const time = Date.parse(timestamp)
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time
}

/** A local message is matched once a stored user message has its content at the same or a later time. */
function isMatched(local: ResearchMessage, stored: readonly StoredResearchMessage[]): boolean {
  const localTime = timeOf(local.timestamp)
  return stored.some(message => message.role === 'user' && message.content === local.content && timeOf(message.timestamp) >= localTime)
}

type AnswerField = 'answerOptions' | 'answerForms'

function withoutDismissedAnswers(shown: ResearchMessage[], dismissed: ReadonlyMap<string, ReadonlySet<AnswerField>>): ResearchMessage[] {
  if (dismissed.size === 0) return shown
  return shown.map((message) => {
    const fields = message.id ? dismissed.get(message.id) : undefined
    if (!fields) return message
    const copy = { ...message }
    for (const field of fields) delete copy[field]
    return copy
  })
}

function lastIdOfRole(messages: readonly { id?: string, role: string }[], roles: readonly string[]): string | null {
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const message = messages[index]!
    if (message.id && roles.includes(message.role)) return message.id
  }
  return null
}

export function useResearchConversation(options: ResearchConversationOptions) {
  const streamedAssistant = shallowRef<StreamedAssistant | null>(null)
  const lastAssistantMessageId = ref<string | null>(null)
  const localMessages = shallowRef<readonly ResearchMessage[]>([])
  const dismissedAnswers = shallowRef<ReadonlyMap<string, ReadonlySet<AnswerField>>>(new Map())
  const currentSessionId = () => toValue(options.sessionId) || null

  // Declared before the history, so a thread change clears this view before the history resets.
  watch(() => currentSessionId(), () => {
    localMessages.value = []
    dismissedAnswers.value = new Map()
    streamedAssistant.value = null
    lastAssistantMessageId.value = null
  }, { flush: 'sync' })

  const history = useResearchMessageHistory({
    sessionId: options.sessionId,
    connected: options.connected,
    getMessages: options.getMessages,
    onReconnectError: options.onReconnectError,
    onMessagesChanged: messagesChanged,
  })

  const persistedMessages = computed(() => withoutDismissedAnswers(toDisplayMessages(history.messages.value), dismissedAnswers.value))

  const messages = computed<ResearchMessage[]>(() => {
    const stored = history.messages.value
    const unmatched = localMessages.value.filter(local => !isMatched(local, stored))
    return unmatched.length > 0 ? [...persistedMessages.value, ...unmatched] : persistedMessages.value
  })

  function storedIds(): Set<string> {
    return new Set(history.messages.value.map(message => message.id))
  }

  function dropStreamedWhenStored(): void {
    const finalId = streamedAssistant.value?.assistantMessageId
    if (finalId && storedIds().has(finalId)) streamedAssistant.value = null
  }

  function messagesChanged(): void {
    const stored = history.messages.value
    lastAssistantMessageId.value = lastIdOfRole(stored, ['assistant'])
    dropStreamedWhenStored()
    const unmatched = localMessages.value.filter(local => !isMatched(local, stored))
    if (unmatched.length !== localMessages.value.length) localMessages.value = unmatched
  }

  function addLocalMessage(message: ResearchMessage): void {
    localMessages.value = [...localMessages.value, message]
  }

  /** Takes a message out of the stored list shown until the service says otherwise (regenerate). */
  function removeMessage(id: string): void {
    const sessionId = currentSessionId()
    if (sessionId) history.applyMessageEvent({ operation: 'delete', id, sessionId })
  }

  /** Cuts the stored list at `id` and puts the edited text in its place. */
  function replaceFromMessage(id: string, content: string, timestamp: string): void {
    const sessionId = currentSessionId()
    if (!sessionId) return
    const stored = history.messages.value
    const index = stored.findIndex(message => message.id === id)
    if (index < 0) return
    for (const later of stored.slice(index + 1)) history.applyMessageEvent({ operation: 'delete', id: later.id, sessionId })
    history.applyMessageEvent({ ...stored[index], id, role: 'user', content, timestamp, sessionId })
    lastAssistantMessageId.value = lastIdOfRole(history.messages.value, ['user', 'assistant'])
  }

  async function ensureLastAssistantMessageId(): Promise<string | null> {
    const sessionId = currentSessionId()
    let id: string | null
    if (!sessionId) {
      id = lastIdOfRole(messages.value, ['user', 'assistant'])
    } else if (history.loadedSessionId.value === sessionId) {
      id = lastIdOfRole(history.messages.value, ['user', 'assistant'])
    } else {
      const page = await options.getMessages(sessionId, 0)
      if (currentSessionId() !== sessionId) return null
      id = lastIdOfRole(page, ['user', 'assistant'])
    }
    lastAssistantMessageId.value = id
    return id
  }

  /** Hides the answer options or forms of a message once the user answered them. */
  function dismissAnswers(message: ResearchMessage, field: AnswerField): void {
    if (!message.id) return
    const next = new Map(dismissedAnswers.value)
    next.set(message.id, new Set([...(next.get(message.id) ?? []), field]))
    dismissedAnswers.value = next
  }

  /** Empties the stored messages and the last assistant id; the streamed answer and local messages stay. */
  function resetMessages(): void {
    history.reset()
    lastAssistantMessageId.value = null
  }

  function reset(): void {
    history.reset()
    localMessages.value = []
    dismissedAnswers.value = new Map()
    streamedAssistant.value = null
    lastAssistantMessageId.value = null
  }

  return {
    messages,
    persistedMessages,
    storedMessages: history.messages,
    hasMoreMessages: history.hasMoreMessages,
    loadingOlderMessages: history.loadingOlderMessages,
    streamedAssistant,
    lastAssistantMessageId,
    loadedSessionId: history.loadedSessionId,
    loadSnapshot: history.loadSnapshot,
    loadOlderMessages: history.loadOlderMessages,
    applyMessageEvent: history.applyMessageEvent,
    ensureLastAssistantMessageId,
    addLocalMessage,
    removeMessage,
    replaceFromMessage,
    dismissAnswers,
    dropStreamedWhenStored,
    resetMessages,
    reset,
  }
}
