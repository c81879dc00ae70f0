import { jsonrepair } from 'jsonrepair'
import { isRecord } from './types'

// How an agent's answer is shown: a structured outcome card (an executor's outcome or a review
// verdict), one formatted JSON block, or Markdown whose JSON blocks are formatted.

export type OutcomeTone = 'success' | 'error' | 'warning'

export interface StructuredOutcome {
  kind: 'outcome'
  executor: boolean
  title: 'executor' | 'review' | 'validation'
  badge: string
  tone: OutcomeTone
  summary: string
  sections: Array<{ key: string, value: unknown }>
  details: Record<string, unknown> | null
}

export type AnswerView =
  | { kind: 'empty' }
  | StructuredOutcome
  | { kind: 'json', markdown: string }
  | { kind: 'markdown', markdown: string }

const summaryKeys = ['summary', 'explanation', 'message', 'description'] as const
export const executorSections = ['attemptedWork', 'unmetRequirementIds', 'gaps', 'suggestions'] as const
export const verdictSections = ['findings', 'evidenceIds', 'verificationRequests'] as const
const shownKeys = new Set<string>(['status', 'verdict', ...summaryKeys, ...executorSections, ...verdictSections])
const wholeFence = /^\s*(`{3,}|~{3,})[ \t]*(?:json)?[ \t]*\r?\n([\s\S]*?)\r?\n[ \t]*\1[ \t]*$/i
const jsonFence = /(^|\n)(`{3,}|~{3,})[ \t]*json[ \t]*\r?\n([\s\S]*?)\r?\n[ \t]*\2[ \t]*(?=\n|$)/gi

/** A fence of backticks one longer than the longest run inside the text, at least three. */
export function fenceFor(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map(run => run.length))
  return '`'.repeat(Math.max(3, longest + 1))
}

export function codeBlock(text: string, language = ''): string {
  const fence = fenceFor(text)
  return `${fence}${language}\n${text}\n${fence}`
}

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === ''

function isEmptyValue(value: unknown): boolean {
  if (value === null || value === undefined) return true
  if (typeof value === 'string') return value.trim() === ''
  if (Array.isArray(value)) return value.length === 0
  return isRecord(value) && Object.keys(value).length === 0
}

function badgeText(value: string): string {
  const known: Record<string, string> = { completed: 'completed', unable: 'unable', passed: 'passed', pass: 'passed', failed: 'failed', fail: 'failed' }
  if (known[value]) return known[value]!
  const spaced = value.replace(/_/g, ' ')
  return spaced.charAt(0).toUpperCase() + spaced.slice(1)
}

function toneOf(value: string): OutcomeTone {
  if (['completed', 'pass', 'passed'].includes(value)) return 'success'
  if (['fail', 'failed', 'unable'].includes(value)) return 'error'
  return 'warning'
}

export function structuredOutcome(value: unknown): StructuredOutcome | null {
  if (!isRecord(value)) return null
  const summaryKey = summaryKeys.find(key => !blank(value[key]))
  if (!summaryKey) return null
  const executor = (value.status === 'completed' || value.status === 'unable') && 'attemptedWork' in value
  const verdict = blank(value.verdict) ? '' : String(value.verdict).trim().toLowerCase()
  if (!executor && !verdict) return null
  const badgeValue = executor ? String(value.status) : verdict
  const sectionKeys: readonly string[] = executor ? executorSections : verdictSections
  const sections = sectionKeys
    .filter(key => key === 'findings' ? Array.isArray(value[key]) || !isEmptyValue(value[key]) : !isEmptyValue(value[key]))
    .map(key => ({ key, value: value[key] }))
  const rest = Object.entries(value).filter(([key, entry]) => !shownKeys.has(key) && !isEmptyValue(entry))
  return {
    kind: 'outcome',
    executor,
    title: executor ? 'executor' : ['pass', 'findings', 'uncertain'].includes(verdict) ? 'review' : 'validation',
    badge: badgeText(badgeValue),
    tone: toneOf(badgeValue),
    summary: String(value[summaryKey]).trim(),
    sections,
    details: rest.length > 0 ? Object.fromEntries(rest) : null,
  }
}

/** Whether `//` or `/*` occurs outside double-quoted strings. */
export function hasComments(text: string): boolean {
  let inString = false
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index]
    if (inString) {
      if (char === '\\') index += 1
      else if (char === '"') inString = false
    } else if (char === '"') {
      inString = true
    } else if (char === '/' && (text[index + 1] === '/' || text[index + 1] === '*')) {
      return true
    }
  }
  return false
}

const closerOf: Record<string, string> = { '{': '}', '[': ']' }

function readString(text: string, start: number): number {
  let index = start + 1
  while (index < text.length && text[index] !== '"') index += text[index] === '\\' ? 2 : 1
  return Math.min(index + 1, text.length)
}

/**
 * Lays out JSON-like text that carries comments: two-space indentation, a line break after each
 * opening bracket that is not closed at once, after each comma and before each closing bracket,
 * ": " after keys, comments kept after a space. Unbalanced text gives null.
 */
export function formatJsonWithComments(text: string): string | null {
  const open: string[] = []
  let out = ''
  const newline = () => { out = `${out.trimEnd()}\n${'  '.repeat(open.length)}` }
  let index = 0
  while (index < text.length) {
    const char = text[index]!
    if (/\s/.test(char)) {
      index += 1
    } else if (char === '"') {
      const end = readString(text, index)
      out += text.slice(index, end)
      index = end
    } else if (char === '/' && text[index + 1] === '/') {
      const end = text.indexOf('\n', index)
      const stop = end < 0 ? text.length : end
      out = `${out.trimEnd()}${out.trim() ? ' ' : ''}${text.slice(index, stop).trimEnd()}`
      newline()
      index = stop
    } else if (char === '/' && text[index + 1] === '*') {
      const end = text.indexOf('*/', index + 2)
      if (end < 0) return null
      const atLineStart = /\n *$/.test(out)
      out = `${out.trimEnd()}${out.trim() ? ' ' : ''}${text.slice(index, end + 2)}`
      if (atLineStart) newline()
      index = end + 2
    } else if (char === '{' || char === '[') {
      const next = text.slice(index + 1).search(/\S/)
      if (next >= 0 && text[index + 1 + next] === closerOf[char]) {
        out += char + closerOf[char]
        index += next + 2
        continue
      }
      open.push(char)
      out += char
      newline()
      index += 1
    } else if (char === '}' || char === ']') {
      if (closerOf[open.pop() ?? ''] !== char) return null
      newline()
      out += char
      index += 1
    } else if (char === ',') {
      out = `${out.trimEnd()},`
      newline()
      index += 1
    } else if (char === ':') {
      out = `${out.trimEnd()}: `
      index += 1
    } else {
      const rest = text.slice(index).match(/^[^\s{}[\],:"/]+|^\//)
      out += rest![0]
      index += rest![0].length
    }
  }
  return open.length === 0 ? out.trim() : null
}

/** The JSON object or array the text holds once repaired, laid out for reading; null for anything else. */
export function formattedJson(text: string): string | null {
  const trimmed = text.trim()
  if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return null
  let parsed: unknown
  try {
    parsed = JSON.parse(jsonrepair(trimmed))
  } catch {
    return null
  }
  if (typeof parsed !== 'object' || parsed === null) return null
  return (hasComments(trimmed) && formatJsonWithComments(trimmed)) || JSON.stringify(parsed, null, 2)
}

function strictJson(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

export function answerView(content: string): AnswerView {
  if (content.trim() === '') return { kind: 'empty' }
  const whole = content.match(wholeFence)?.[2] ?? content
  const outcome = structuredOutcome(strictJson(whole.trim()))
  if (outcome) return outcome
  const json = formattedJson(whole)
  if (json !== null) return { kind: 'json', markdown: codeBlock(json, 'json') }
  const markdown = content.replace(jsonFence, (block, lead: string, _fence: string, inside: string) => {
    const formatted = formattedJson(inside)
    return formatted === null ? block : `${lead}${codeBlock(formatted, 'json')}`
  })
  return { kind: 'markdown', markdown }
}
