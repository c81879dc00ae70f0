import { ref, type Ref } from 'vue'
import { isResearchContextChangedError, researchFailures } from '../../utils/research/errors'
import { isRecord, type ResearchMessage } from '../../utils/research/types'
import { StaleServiceProfileResponseError, apiErrorText } from '../../utils/service-errors'
import type { useProjectsStore } from '../../stores/projects'
import type { ResearchPanelState } from './useResearchPanelState'
import type { useResearchConversation } from './useResearchConversation'
import type { useResearchSession } from './useResearchSession'

// What the user can do with the messages of a thread: regenerate, edit, retry, delete, answer.

export interface ResearchAnswerOption {
  id?: string
  [field: string]: unknown
}

export interface ResearchMessageActionsOptions {
  state: ResearchPanelState
  conversation: ReturnType<typeof useResearchConversation>
  session: Pick<ReturnType<typeof useResearchSession>, 'generateResponse'>
  store: Pick<ReturnType<typeof useProjectsStore>, 'deleteResearchMessage'>
  composerText?: Ref<string>
}

export function useResearchMessageActions(options: ResearchMessageActionsOptions) {
  const { state, conversation, session } = options
  const editingMessageId = ref<string | null>(null)

  const busy = () => state.loading.value
  const busyOrStopping = () => state.loading.value || state.stopping.value

  // An answer for a thread or profile the panel has left belongs to nothing shown here.
  const answersNothingShown = (error: unknown) => isResearchContextChangedError(error) || error instanceof StaleServiceProfileResponseError

  async function send(run: () => Promise<void>): Promise<void> {
    try {
      await run()
    } catch (error) {
      if (answersNothingShown(error)) return
      state.showError(apiErrorText(error, researchFailures.response))
    }
  }

  function isLatestAssistantMessage(message: ResearchMessage): boolean {
    const shown = conversation.messages.value
    for (let index = shown.length - 1; index >= 0; index -= 1) {
      if (shown[index]!.role === 'assistant') return shown[index] === message || (!!message.id && shown[index]!.id === message.id)
    }
    return false
  }

  async function regenerateMessage(message: ResearchMessage): Promise<void> {
    if (busyOrStopping() || message.role !== 'assistant' || !message.request || !isLatestAssistantMessage(message)) return
    if (message.id) conversation.removeMessage(message.id)
    state.loading.value = true
    state.error.value = null
    await send(() => session.generateResponse(message.request!, false, true))
  }

  function startEditingMessage(message: ResearchMessage): void {
    if (busyOrStopping() || message.role !== 'user' || !message.id) return
    editingMessageId.value = message.id
  }

  function cancelEditingMessage(): void {
    editingMessageId.value = null
  }

  /** Sends a stored user message again with `text` (its own text for a retry), dropping what followed it. */
  async function regenerateUserMessage(message: ResearchMessage, text = message.content): Promise<void> {
    const trimmed = text.trim()
    if (busyOrStopping() || message.role !== 'user' || !message.id || !trimmed) return
    conversation.replaceFromMessage(message.id, trimmed, new Date().toISOString())
    state.loading.value = true
    state.error.value = null
    editingMessageId.value = null
    await send(() => session.generateResponse(trimmed, false, false, message.id))
  }

  /** Retry after a failed run: the last user message of the conversation, sent again. */
  async function retryLastUserMessage(): Promise<void> {
    const last = conversation.messages.value.findLast(message => message.role === 'user')
    if (last?.id) return regenerateUserMessage(last, last.content)
    if (busy()) return
    const text = last?.content || options.composerText?.value || ''
    await send(() => session.generateResponse(text, false))
  }

  async function deleteMessage(message: ResearchMessage): Promise<void> {
    const sessionId = state.sessionId.value
    if (busyOrStopping() || !message.id || !sessionId) return
    try {
      await options.store.deleteResearchMessage(sessionId, message.id)
      conversation.applyMessageEvent({ operation: 'delete', id: message.id, sessionId })
    } catch (error) {
      if (answersNothingShown(error)) return
      state.showError(researchFailures.delete)
    }
  }

  async function sendAnswer(text: string): Promise<void> {
    if (busy()) return
    state.loading.value = true
    state.error.value = null
    await send(() => session.generateResponse(text))
  }

  async function answerQuestion(message: ResearchMessage, text: string, option?: ResearchAnswerOption): Promise<void> {
    if (busy()) return
    const targetSwitch = message.targetSwitch
    if (isRecord(targetSwitch) && option?.id === 'accept-target' && targetSwitch.target) state.target.value = targetSwitch.target
    conversation.dismissAnswers(message, 'answerOptions')
    await sendAnswer(text)
  }

  async function answerForms(message: ResearchMessage, text: string): Promise<void> {
    if (busy()) return
    conversation.dismissAnswers(message, 'answerForms')
    await sendAnswer(text)
  }

  return {
    regenerateMessage, deleteMessage, startEditingMessage, cancelEditingMessage, regenerateUserMessage,
    isLatestAssistantMessage, answerQuestion, answerForms, sendAnswer, editingMessageId, retryLastUserMessage,
  }
}
