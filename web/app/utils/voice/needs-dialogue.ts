import { orderDecisionOptions, type Decision, type DecisionOption } from '../decisions/decision-helpers'
import { phrasesFor } from './phrases'
import { answerSpokenDecision, decisionPrompt, isLaterAnswer, numberNamedBy, type SpokenDecision } from './spoken-decisions'

// Answering the listed waiting decisions by voice: "two, allow", "later", and follow-ups to the
// decision last talked about.

export interface DialogueReply {
  reply: string
  done: boolean
}

export type AnswerDecision = (decision: Decision, option: DecisionOption) => Promise<boolean>

const allowLike = ['allow', 'approve', 'yes']
const denyLike = ['refuse', 'reject', 'no']

/** A waiting decision as a spoken one, or null when it has no options to say. */
export function spokenWaitingDecision(decision: Decision): SpokenDecision | null {
  const options = orderDecisionOptions(decision)
  if (options.length === 0) return null
  const allow = options.find(option => allowLike.includes(option.id))
  const deny = options.find(option => denyLike.includes(option.id))
  if (allow && deny) {
    const always = options.find(option => option.id === 'always')
    return {
      kind: 'approval',
      summary: { verb: 'other', noun: '', title: '' },
      allowValue: allow.id,
      denyValue: deny.id,
      ...(always ? { rememberValue: always.id } : {}),
    }
  }
  return {
    kind: 'choice',
    question: decision.question,
    options: options.map(option => ({ id: option.id, label: option.label, value: option.id })),
    multiple: false,
  }
}

function questionWithoutEnd(question: string): string {
  return question.trim().replace(/[.?!]+$/u, '')
}

/** The spoken list of waiting decisions, or the "nothing needs you" sentence. */
export function needsListReply(decisions: readonly Decision[], language: string): string {
  const phrases = phrasesFor(language)
  if (decisions.length === 0) return phrases.nothingNeedsYou
  const items = decisions.map((decision, index) =>
    `${phrases.numberWords[index] ?? String(index + 1)}: ${decision.projectName ?? ''}, ${questionWithoutEnd(decision.question)}.`)
  return `${items.join(' ')} ${phrases.needsListTail}`
}

interface NamedNumber {
  index: number
  rest: string
}

/** The first word naming a number up to `count`, and the text without it. */
function namedNumber(text: string, count: number): NamedNumber | null {
  const words = text.split(/[\s.,:;!?]+/u).filter(Boolean)
  for (const word of words) {
    const lower = word.toLowerCase()
    const index = numberNamedBy(lower, 'ordinals') ?? numberNamedBy(lower, 'cardinals')
    if (index === null || index >= count) continue
    const at = text.indexOf(word)
    const rest = (text.slice(0, at) + text.slice(at + word.length)).trim().replace(/^[\s.,:;!?\-–—]+/u, '')
    return { index, rest }
  }
  return null
}

export function createNeedsDialogue(listed: readonly Decision[], language: string, answer: AnswerDecision) {
  const phrases = phrasesFor(language)
  const waiting = [...listed]
  let current: Decision | null = null

  const waitingSuffix = (remaining: number) => (remaining > 0 ? phrases.moreWaiting(remaining) : '')

  async function answerDecision(decision: Decision, text: string): Promise<DialogueReply> {
    current = decision
    const spoken = spokenWaitingDecision(decision)
    if (!spoken) {
      current = null
      const remaining = waiting.filter(other => other !== decision).length
      return { reply: phrases.answeredInApp + waitingSuffix(remaining), done: remaining === 0 }
    }
    if (!text.trim()) return { reply: decisionPrompt(spoken, language), done: false }
    const heard = answerSpokenDecision(spoken, text, language)
    if (heard.later) return { reply: heard.reply, done: true }
    if (heard.resolve === undefined) return { reply: heard.reply, done: false }
    const option = decision.options.find(candidate => candidate.id === heard.resolve)
    if (!option || !(await answer(decision, option))) {
      current = null
      return { reply: phrases.answerNotTaken, done: true }
    }
    waiting.splice(waiting.indexOf(decision), 1)
    current = null
    return { reply: heard.reply + waitingSuffix(waiting.length), done: waiting.length === 0 }
  }

  /** Answers one heard reply of the user. */
  return async function hear(text: string): Promise<DialogueReply> {
    const named = namedNumber(text, waiting.length)
    if (current) {
      if (!named || spokenWaitingDecision(current)?.kind === 'choice') return answerDecision(current, text)
      return answerDecision(waiting[named.index]!, named.rest)
    }
    if (named) return answerDecision(waiting[named.index]!, named.rest)
    if (isLaterAnswer(text)) return { reply: phrases.allStayWaiting, done: true }
    return { reply: phrases.sayNumberOrLater(waiting.length), done: false }
  }
}
