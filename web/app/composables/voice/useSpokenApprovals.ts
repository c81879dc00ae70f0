import { toValue, watch, type MaybeRefOrGetter } from 'vue'
import { answerSpokenDecision, decisionPrompt, spokenDecision, type ToolCall } from '../../utils/voice/spoken-decisions'

// A thread's waiting tool call asked aloud, and answered by the user's spoken answer with the same
// values as the approval cards.

export interface PendingToolCall extends ToolCall {
  toolCallId: string
}

export interface HeardAnswer {
  reply: string
  done: boolean
}

export interface SpokenApprovalsOptions {
  pendingCall: MaybeRefOrGetter<PendingToolCall | null>
  /** The dialog waits for an approval. */
  awaiting: MaybeRefOrGetter<boolean>
  paused: MaybeRefOrGetter<boolean>
  language: MaybeRefOrGetter<string>
  listen(prompt: string, answer: (text: string) => Promise<HeardAnswer>): unknown
  resolve(value: unknown): Promise<unknown>
}

export function spokenApprovals(options: SpokenApprovalsOptions): () => void {
  const askAloud = (call: PendingToolCall) => {
    const decision = spokenDecision(call)
    const language = toValue(options.language)
    options.listen(decisionPrompt(decision, language), async (text) => {
      if (toValue(options.pendingCall)?.toolCallId !== call.toolCallId) return { reply: '', done: true }
      const answer = answerSpokenDecision(decision, text, language)
      if (answer.resolve === undefined) return { reply: answer.reply, done: answer.later === true }
      await options.resolve(answer.resolve)
      return { reply: answer.reply, done: true }
    })
  }

  return watch(
    () => [toValue(options.pendingCall)?.toolCallId, toValue(options.awaiting), toValue(options.paused)] as const,
    ([callId, awaiting, paused]) => {
      const call = toValue(options.pendingCall)
      if (callId && call && awaiting && !paused) askAloud(call)
    },
    { immediate: true },
  )
}
