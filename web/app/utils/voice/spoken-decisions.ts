import type { ApprovalVerb } from './phrase-set'
import { matchesAnyLanguage, phrasesFor, voicePhraseSets } from './phrases'

// Tool calls and waiting decisions as spoken questions, and spoken answers as their resolutions.

export interface SpokenOption {
  id: string
  label: string
  value: unknown
}

export interface SpokenChoice {
  kind: 'choice'
  question: string
  options: SpokenOption[]
  multiple: boolean
}

export interface ApprovalSummary {
  verb: ApprovalVerb
  noun: string
  title: string
}

export interface SpokenApproval {
  kind: 'approval'
  summary: ApprovalSummary
  allowValue: unknown
  denyValue: unknown
  rememberValue?: unknown
  /** A denial that carries the user's own words to the agent. */
  denyWith?: (reason: string) => unknown
}

export type SpokenDecision = SpokenChoice | SpokenApproval

export interface SpokenAnswer {
  resolve?: unknown
  reply: string
  later?: boolean
}

export interface ToolCall {
  name: string
  args?: Record<string, unknown> | null
}

/** The review choices of the thread's card for flagged outside content, in the card's order. */
export const untrustedContentChoices: readonly SpokenOption[] = [
  { id: 'trim', label: 'Trim', value: { decision: 'trim' } },
  { id: 'summarize', label: 'Summarize', value: { decision: 'summarize' } },
  { id: 'accept', label: 'Accept', value: { decision: 'accept' } },
  { id: 'skip', label: 'Skip', value: { decision: 'skip' } },
]

const untrustedContentQuestion = 'Content from outside was flagged. Trim it, summarize it, accept it or skip it?'

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

function optionList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value
  if (typeof value !== 'string') return []
  try {
    const parsed: unknown = JSON.parse(value)
    return Array.isArray(parsed) ? parsed : []
  } catch {
    return []
  }
}

function answerOptionsChoice(args: Record<string, unknown>): SpokenChoice {
  const options = optionList(args.options).filter(isRecord).flatMap((option) => {
    if (option.id === undefined || option.id === null) return []
    const id = String(option.id)
    return [{ id, label: text(option.label) || id, value: option.value ?? id }]
  })
  return { kind: 'choice', question: text(args.label), options, multiple: args.mode === 'multiple' }
}

function firstTitle(source: Record<string, unknown>): string {
  for (const key of ['title', 'name', 'label']) {
    const value = text(source[key]).trim()
    if (value) return value
  }
  return ''
}

function genericApproval(name: string, args: Record<string, unknown>): SpokenApproval {
  const split = /^(create|update|delete|link)(.*)$/.exec(name)
  const verb: ApprovalVerb = split ? split[1] as ApprovalVerb : 'other'
  const noun = split ? split[2]!.toLowerCase() : ''
  const title = firstTitle(isRecord(args.data) ? args.data : args)
  const allowValue: Record<string, unknown> = { approved: true }
  if (verb === 'create') allowValue.data = args.data ?? args
  if (verb === 'update' || verb === 'delete') allowValue.changes = args
  return { kind: 'approval', summary: { verb, noun, title }, allowValue, denyValue: { approved: false } }
}

export function spokenDecision(call: ToolCall): SpokenDecision {
  const args = isRecord(call.args) ? call.args : {}
  switch (call.name) {
    case 'answerOptions':
      return answerOptionsChoice(args)
    case 'reviewUntrustedContent':
      return { kind: 'choice', question: untrustedContentQuestion, options: [...untrustedContentChoices], multiple: false }
    case 'approveMcpCall': {
      const server = text(args.serverName) || text(args.server)
      const title = [server, text(args.tool)].filter(Boolean).join(' · ')
      return {
        kind: 'approval',
        summary: { verb: 'use', noun: '', title },
        allowValue: { decision: 'allow' },
        denyValue: { decision: 'deny' },
        rememberValue: { decision: 'always' },
        denyWith: reason => ({ decision: 'deny', reason }),
      }
    }
    case 'approveShellCommand': {
      const remembers = Array.isArray(args.rememberPatterns) && args.rememberPatterns.length > 0
      return {
        kind: 'approval',
        summary: { verb: 'run', noun: '', title: '' },
        allowValue: { decision: 'approve' },
        denyValue: { decision: 'cancel' },
        ...(remembers ? { rememberValue: { decision: 'remember_and_approve' } } : {}),
      }
    }
    default:
      return genericApproval(call.name, args)
  }
}

export function spokenAction(summary: ApprovalSummary, language: string): string {
  const phrases = phrasesFor(language)
  const verb = phrases.verbs[summary.verb]
  if (summary.verb === 'run' || summary.verb === 'other') return verb
  if (summary.verb === 'use') return verb + (summary.title ? phrases.quoted(summary.title) : ` ${phrases.anItem}`)
  const noun = phrases.nouns[summary.noun] ?? phrases.anItem
  return `${verb} ${noun}${summary.title ? phrases.quoted(summary.title) : ''}`
}

/** The question ending in one "?", whatever it ended in. */
function asQuestion(question: string): string {
  return `${question.trim().replace(/[.?!]+$/u, '')}?`
}

export function decisionPrompt(decision: SpokenDecision, language: string): string {
  const phrases = phrasesFor(language)
  if (decision.kind === 'approval') {
    return phrases.approvalPrompt(spokenAction(decision.summary, language), decision.rememberValue !== undefined)
  }
  const list = decision.options.map((option, index) => `${index + 1}, ${option.label}`).join('; ')
  return phrases.choicePrompt(asQuestion(decision.question), decision.multiple, list)
}

/** The position (0 to 9) a single word names, by `kind` patterns of any language. */
export function numberNamedBy(word: string, kind: 'ordinals' | 'cardinals'): number | null {
  for (let position = 0; position < 10; position += 1) {
    if (voicePhraseSets.some(set => set.heard[kind][position]!.test(word))) return position
  }
  return null
}

function spokenWords(text: string): string[] {
  return text.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean)
}

/** The option indexes the text names: ordinals ("second"), else cardinals ("two", "2"). */
export function spokenOptionNumbers(text: string, count: number): number[] {
  const words = spokenWords(text)
  for (const kind of ['ordinals', 'cardinals'] as const) {
    const found: number[] = []
    for (const word of words) {
      const position = numberNamedBy(word, kind)
      if (position !== null && position < count && !found.includes(position)) found.push(position)
    }
    if (found.length > 0) return found
  }
  return []
}

export function isLaterAnswer(text: string): boolean {
  return matchesAnyLanguage(text.toLowerCase(), 'later')
}

function wordCount(text: string): number {
  return text.trim().split(/\s+/u).filter(Boolean).length
}

function answerChoice(decision: SpokenChoice, text: string, language: string): SpokenAnswer {
  const phrases = phrasesFor(language)
  let chosen = spokenOptionNumbers(text, decision.options.length).map(index => decision.options[index]!)
  if (chosen.length === 0) {
    chosen = decision.options.filter((option) => {
      const label = option.label.trim().toLowerCase()
      return label.length >= 3 && text.includes(label)
    })
  }
  if (chosen.length === 0 || (!decision.multiple && chosen.length > 1)) {
    return { reply: phrases.sayNumberUpTo(decision.options.length) }
  }
  return {
    resolve: decision.multiple ? chosen.map(option => option.id) : chosen[0]!.value,
    reply: phrases.chosen(chosen.map(option => option.label).join(', ')),
  }
}

function answerApproval(decision: SpokenApproval, text: string, words: string, language: string): SpokenAnswer {
  const phrases = phrasesFor(language)
  const heard = (choice: 'allow' | 'always' | 'yes' | 'no' | 'notAllow') => matchesAnyLanguage(text, choice)
  const withWords = decision.denyWith !== undefined && wordCount(words) >= 3
  if (heard('notAllow') || (heard('no') && !heard('allow'))) {
    return withWords
      ? { resolve: decision.denyWith!(words.trim()), reply: phrases.declinedWithWords }
      : { resolve: decision.denyValue, reply: phrases.declined }
  }
  if (decision.rememberValue !== undefined && heard('always')) return { resolve: decision.rememberValue, reply: phrases.allowedRemembered }
  if (heard('allow')) return { resolve: decision.allowValue, reply: phrases.allowed }
  if (heard('yes')) return { reply: phrases.yesNeedsAllow }
  if (withWords) return { resolve: decision.denyWith!(words.trim()), reply: phrases.declinedWithWords }
  return { reply: phrases.sayYesAllow }
}

export function answerSpokenDecision(decision: SpokenDecision, text: string, language: string): SpokenAnswer {
  const lower = text.toLowerCase()
  if (matchesAnyLanguage(lower, 'later')) return { later: true, reply: phrasesFor(language).later }
  return decision.kind === 'choice' ? answerChoice(decision, lower, language) : answerApproval(decision, lower, text, language)
}
