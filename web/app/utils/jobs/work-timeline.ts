import { translateMessage } from '../../../i18n/translate'
import { displayShellCommand, toolCallLabel, toolIcon } from '../tool-call-labels'
import { commandSentence, isActiveState, jobProblemText, type Job } from './job-helpers'

// A job's log of work entries as the rows of its timeline: markers, results, data, texts,
// commands and calls, with warnings where the agent repeats itself and long runs of calls folded.

export interface WorkEntry {
  id: string
  at?: string | null
  kind: 'text' | 'command' | 'call' | string
  text?: string | null
  verb?: string | null
  by?: string | null
  reason?: string | null
  outcome?: string | null
  error?: string | null
  callId?: string | null
  name?: string | null
  role?: string | null
  label?: string | null
  status?: string | null
  arguments?: string | null
  result?: unknown
}

export type ResultTone = 'ok' | 'error' | 'warn' | 'muted'

export interface WorkResult {
  status: string
  summary: string
  did: string[]
  unmet: string[]
  gaps: string[]
  suggestions: string[]
  tone: ResultTone
}

export type DataValue = { kind: 'text', text: string } | { kind: 'list', items: string[] } | { kind: 'json', json: string }

export interface TimelineCall {
  kind: 'call'
  id: string
  at: string
  tool: string
  subject: string
  status: string
  label: string
  detail?: string
  icon: string
  input?: string
  output?: string
  durationMs?: number
  failed: boolean
}

export interface RepeatSubject { key: string, label: string, count: number }

export type TimelineItem =
  | { kind: 'marker', id: string, at: string, title: string, text?: string, tone: ResultTone }
  | { kind: 'result', id: string, at: string, result: WorkResult }
  | { kind: 'data', id: string, at: string, fields: { name: string, value: DataValue }[] }
  | { kind: 'text', id: string, at: string, markdown: string }
  | { kind: 'command', id: string, at: string, text: string, failed: boolean }
  | TimelineCall
  | { kind: 'repeat', id: string, at: string, round: number, subjects: RepeatSubject[], calls: number, spanMs: number, latest: boolean }
  | { kind: 'fold', id: string, at: string, summary: string, calls: TimelineCall[] }

export type TimelineShow = 'everything' | 'messages' | 'calls' | 'problems' | 'markers'

export interface TimelineOptions {
  foldRepeats?: boolean
  show?: TimelineShow
}

const changingTools = new Set(['file_write', 'file_create', 'file_edit', 'file_delete', 'directory_create', 'shell_execute'])
const subjectFields = ['path', 'file', 'filePath', 'pattern', 'query', 'command', 'url', 'name']

const record = (value: unknown): Record<string, unknown> | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : undefined
const timeOf = (at: string | null | undefined) => Date.parse(at ?? '') || 0

function listOf(value: unknown): string[] {
  const values = typeof value === 'string' ? [value] : Array.isArray(value) ? value : []
  return values.filter((entry): entry is string => typeof entry === 'string' && entry.trim() !== '')
}

function resultTone(status: string): ResultTone {
  const lower = status.toLowerCase()
  if (['completed', 'done', 'passed'].includes(lower)) return 'ok'
  if (['unable', 'failed'].includes(lower)) return 'error'
  if (['blocked', 'partial', 'uncertain'].includes(lower)) return 'warn'
  return 'muted'
}

/** A result object an agent wrote: a text status and a text summary. */
export function readResult(value: unknown): WorkResult | undefined {
  const object = record(value)
  if (!object || typeof object.status !== 'string' || typeof object.summary !== 'string') return undefined
  return {
    status: object.status,
    summary: object.summary,
    did: listOf(object.attemptedWork),
    unmet: listOf(object.unmetRequirementIds),
    gaps: listOf(object.gaps),
    suggestions: listOf(object.suggestions),
    tone: resultTone(object.status),
  }
}

/**
 * The JSON values written one after another in a text, or nothing when the text is anything else.
 * The scan follows strings and nesting, so it reads each value once.
 */
export function jsonValues(source: string): unknown[] | undefined {
  const trimmed = source.trim()
  if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return undefined
  const values: unknown[] = []
  let index = 0
  while (index < trimmed.length) {
    while (index < trimmed.length && /\s/.test(trimmed[index]!)) index++
    if (index >= trimmed.length) break
    const opening = trimmed[index]
    if (opening !== '{' && opening !== '[') return undefined
    const end = valueEnd(trimmed, index)
    if (end < 0) return undefined
    try {
      values.push(JSON.parse(trimmed.slice(index, end)))
    } catch {
      return undefined
    }
    index = end
  }
  return values
}

function valueEnd(source: string, from: number): number {
  let depth = 0
  let inString = false
  for (let index = from; index < source.length; index++) {
    const char = source[index]
    if (inString) {
      if (char === '\\') index++
      else if (char === '"') inString = false
    } else if (char === '"') inString = true
    else if (char === '{' || char === '[') depth++
    else if (char === '}' || char === ']') {
      depth--
      if (depth === 0) return index + 1
    }
  }
  return -1
}

function dataValue(value: unknown): DataValue {
  if (typeof value === 'string') return { kind: 'text', text: value }
  if (Array.isArray(value) && value.every(entry => typeof entry === 'string')) return { kind: 'list', items: value }
  return { kind: 'json', json: JSON.stringify(value, null, 2) }
}

function resultMarkdown(result: WorkResult): string {
  const status = result.status.charAt(0).toUpperCase() + result.status.slice(1)
  const parts = [`**${status}** — ${result.summary}`]
  const section = (key: string, lines: string[], code = false) => {
    if (!lines.length) return
    parts.push(`**${translateMessage(`jobs.result.${key}`)}**\n\n${lines.map(line => `- ${code ? `\`${line}\`` : line}`).join('\n')}`)
  }
  section('did', result.did)
  section('unmet', result.unmet, true)
  section('gaps', result.gaps)
  section('suggestions', result.suggestions)
  return parts.join('\n\n')
}

function valueMarkdown(value: unknown): string {
  const result = readResult(value)
  return result ? resultMarkdown(result) : `\`\`\`json\n${JSON.stringify(value, null, 2)}\n\`\`\``
}

function textItems(entry: WorkEntry, at: string): TimelineItem[] {
  const source = entry.text ?? ''
  if (source.trim() === '') return []
  const values = jsonValues(source)
  if (values?.length) {
    const results = values.map(readResult)
    if (results.every(Boolean)) {
      return results.map((result, index) => ({ kind: 'result', id: `${entry.id}:${index}`, at, result: result! }))
    }
    if (values.every(value => record(value))) {
      return values.map((value, index) => ({
        kind: 'data', id: `${entry.id}:${index}`, at,
        fields: Object.entries(value as Record<string, unknown>).map(([name, field]) => ({ name, value: dataValue(field) })),
      }))
    }
    return [{ kind: 'text', id: entry.id, at, markdown: values.map(valueMarkdown).join('\n\n') }]
  }
  return [{ kind: 'text', id: entry.id, at, markdown: source }]
}

function parsedArguments(raw: string | null | undefined): Record<string, unknown> | undefined {
  try {
    return record(JSON.parse(raw ?? ''))
  } catch {
    return undefined
  }
}

function callSubject(raw: string | null | undefined): string {
  const args = parsedArguments(raw)
  for (const field of subjectFields) {
    const value = args?.[field]
    if (typeof value === 'string' && value.trim() !== '') return value.replace(/^\.\//, '')
  }
  return raw ?? ''
}

const shown = (value: unknown): string | undefined =>
  value === undefined || value === null || value === '' ? undefined : typeof value === 'string' ? value : JSON.stringify(value, null, 2)

function callItem(states: WorkEntry[]): TimelineCall {
  const first = states[0]!
  const last = states[states.length - 1]!
  const name = states.map(state => state.name).findLast(Boolean) ?? ''
  const input = states.map(state => state.arguments).findLast(value => shown(value) !== undefined) ?? undefined
  const output = states.map(state => state.result).findLast(value => shown(value) !== undefined)
  const label = states.map(state => state.label).findLast(Boolean) ?? undefined
  const status = last.status ?? 'running'
  const call = { name, status, label, arguments: input }
  const span = timeOf(last.at) - timeOf(first.at)
  return {
    kind: 'call', id: first.callId ?? first.id, at: first.at ?? '', tool: name,
    subject: callSubject(input), status, label: toolCallLabel(call), detail: displayShellCommand(call),
    icon: toolIcon(name), input: shown(input), output: shown(output),
    durationMs: span !== 0 && status !== 'running' ? span : undefined,
    failed: status === 'failed',
  }
}

function entryItems(entries: readonly WorkEntry[]): TimelineItem[] {
  const items: TimelineItem[] = []
  const calls = new Map<string, WorkEntry[]>()
  const callSlots = new Map<string, number>()
  for (const entry of entries) {
    const at = entry.at ?? ''
    if (entry.kind === 'text') items.push(...textItems(entry, at))
    else if (entry.kind === 'command') {
      items.push({ kind: 'command', id: entry.id, at, text: commandSentence(entry), failed: entry.outcome === 'failed' })
    } else if (entry.kind === 'call') {
      const key = entry.callId ?? entry.id
      const states = calls.get(key)
      if (states) {
        states.push(entry)
        items[callSlots.get(key)!] = callItem(states)
      } else {
        calls.set(key, [entry])
        callSlots.set(key, items.length)
        items.push(callItem([entry]))
      }
    }
  }
  return items
}

const lastPathPart = (subject: string) => subject.split('/').filter(Boolean).pop()

function withRepeats(job: Job, items: TimelineItem[]): TimelineItem[] {
  const out: TimelineItem[] = []
  let counts = new Map<string, { count: number, label: string }>()
  let counted = 0
  let highest = 0
  let threshold = 3
  let resetAt = timeOf(job.startedAt)
  let latest: Extract<TimelineItem, { kind: 'repeat' }> | undefined
  for (const item of items) {
    out.push(item)
    if (item.kind !== 'call') continue
    if (changingTools.has(item.tool)) {
      counts = new Map()
      counted = 0
      highest = 0
      threshold = 3
      resetAt = timeOf(item.at)
      continue
    }
    const key = `${item.tool}\u0000${item.subject}`
    const known = counts.get(key) ?? { count: 0, label: lastPathPart(item.subject) ?? item.label }
    known.count++
    counts.set(key, known)
    counted++
    highest = Math.max(highest, known.count)
    if (highest < threshold) continue
    const subjects = [...counts.entries()]
      .filter(([, entry]) => entry.count >= 3)
      .map(([subjectKey, entry]) => ({ key: subjectKey, label: entry.label, count: entry.count }))
      .sort((a, b) => b.count - a.count)
    latest = { kind: 'repeat', id: `repeat:${item.id}`, at: item.at, round: highest, subjects, calls: counted, spanMs: Math.max(0, timeOf(item.at) - resetAt), latest: false }
    out.push(latest)
    threshold = highest + 2
  }
  if (latest) latest.latest = true
  return out
}

function endMarkers(job: Job): TimelineItem[] {
  const marker = (key: string, tone: ResultTone, at: string, text?: string): TimelineItem =>
    ({ kind: 'marker', id: `marker:${key}`, at, title: translateMessage(`jobs.markers.${key}`), text, tone })
  if (job.state === 'waiting') {
    const waiting = record(job.output?.waiting)
    return typeof waiting?.text === 'string' && waiting.text !== '' ? [marker('waiting', 'warn', job.updatedAt ?? '', waiting.text)] : []
  }
  if (isActiveState(job.state) || !job.finishedAt) return []
  const problem = jobProblemText(job)
  if (job.outcome === 'failed' || job.outcome === 'impossible' || job.state === 'incomplete') return [marker('unfinished', 'error', job.finishedAt, problem)]
  if (job.state === 'cancelled') return [marker('stopped', 'muted', job.finishedAt, problem)]
  if (job.outcome === 'partial') return [marker('partial', 'ok', job.finishedAt, problem)]
  return [marker('done', 'ok', job.finishedAt, problem)]
}

function callClass(tool: string): string {
  if (tool === 'file_read' || tool === 'file_info') return 'reads'
  if (tool.startsWith('search')) return 'searches'
  if (tool === 'shell_execute') return 'commands'
  if (changingTools.has(tool)) return 'writes'
  return 'other'
}

function foldSummary(calls: TimelineCall[]): string {
  const classes = new Map<string, number>()
  for (const call of calls) {
    const key = callClass(call.tool)
    classes.set(key, (classes.get(key) ?? 0) + 1)
  }
  const list = [...classes].map(([key, n]) => translateMessage(`jobs.fold.${key}`, { n, count: n })).join(', ')
  return translateMessage('jobs.fold.summary', { total: calls.length, list })
}

function folded(items: TimelineItem[]): TimelineItem[] {
  const out: TimelineItem[] = []
  let run: TimelineCall[] = []
  const flush = () => {
    if (run.length >= 6) {
      const rest = run.slice(3)
      out.push(...run.slice(0, 3), { kind: 'fold', id: `fold:${rest[0]!.id}`, at: rest[0]!.at, summary: foldSummary(rest), calls: rest })
    } else out.push(...run)
    run = []
  }
  for (const item of items) {
    if (item.kind === 'call') run.push(item)
    else {
      flush()
      out.push(item)
    }
  }
  flush()
  return out
}

const toneOfProblem = (tone: ResultTone) => tone === 'error' || tone === 'warn'

const filters: Record<TimelineShow, (item: TimelineItem) => boolean> = {
  everything: () => true,
  messages: item => ['text', 'result', 'data', 'command'].includes(item.kind),
  calls: item => item.kind === 'call' || item.kind === 'fold',
  problems: item => item.kind === 'repeat'
    || (item.kind === 'call' && item.failed)
    || (item.kind === 'result' && toneOfProblem(item.result.tone))
    || (item.kind === 'marker' && toneOfProblem(item.tone))
    || (item.kind === 'command' && item.failed),
  markers: item => ['marker', 'repeat', 'command'].includes(item.kind),
}

/** The rows of a job's timeline. */
export function buildWorkTimeline(job: Job, entries: readonly WorkEntry[], options: TimelineOptions = {}): TimelineItem[] {
  const start: TimelineItem = {
    kind: 'marker', id: 'marker:started', at: job.startedAt ?? '', title: translateMessage('jobs.markers.started'),
    text: job.actor?.model ?? undefined, tone: 'muted',
  }
  let items = [start, ...withRepeats(job, entryItems(entries)), ...endMarkers(job)]
  if (options.foldRepeats) items = folded(items)
  return items.filter(filters[options.show ?? 'everything'])
}
