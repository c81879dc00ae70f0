import { translateEnglish } from '../../../i18n/translate'
import { isRecord, type TaskRunEvent } from './task-run'

// The run's event log as readable lines: a title, a time, an optional text, a detail line and the
// sequence of each event; checkpoints are marked. Every piece is plain text.

export interface ActivityTodo {
  id: string
  title: string
}

export interface ActivityLine {
  sequence: number
  title: string
  /** The event's time in the interface locale; an unparsable time as given; null without one. */
  time: string | null
  text: string | null
  detail: string | null
  checkpoint: boolean
}

type Fields = Record<string, unknown>

/** Translates a catalogue key with its values; English unless the interface's own is given. */
export type Translate = (key: string, params?: Record<string, unknown>) => string

export const english: Translate = (key, params) => translateEnglish(key, params ?? {})

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

/** A name as words: a space before a capital after a lower-case letter or digit, ".", "_" and "-" as spaces, the first letter capital. */
export function inWords(name: string): string {
  const spaced = name.replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/[._-]/g, ' ').replace(/\s+/g, ' ').trim()
  return spaced.charAt(0).toUpperCase() + spaced.slice(1)
}

const labelledTypes = new Set([
  'run.created',
  'run.planning',
  'run.ready',
  'run.running',
  'run.validating',
  'run.completed',
  'run.failed',
  'run.blocked',
  'run.paused',
  'run.cancelled',
  'run.execution_restored',
  'run.automatic_retry_started',
  'run.authorization_paused',
  'planner.started',
  'planner.completed',
  'planner.failed',
  'plan.audit_completed',
  'plan.audit_finding',
  'plan.revision_applied',
  'tool.execution_started',
  'tool.execution_failed',
  'todo.plan_created',
  'todo.execution_started',
  'todo.execution_failed',
  'todo.scoped_validation_started',
  'todo.scoped_validation_completed',
  'todo.scoped_validation_failed',
  'todo.manual_validation_completed',
  'todo.manual_execution_requested',
  'todo.executor_outcome',
  'todo.remediation_requested',
  'todo.automatic_remediation_started',
  'todo.retry_reset',
  'todo.verification_result',
  'todo.status_changed',
  'todo.verification_status_changed',
  'agent.tool_call',
  'agent.output',
  'user.message',
  'user.message_delivered',
])

/** The catalogue key of an event type's label; null for a type the table does not name. */
export function activityTypeKey(type: string): string | null {
  if (!labelledTypes.has(type)) return null
  const [first, ...rest] = type.split(/[._]/)
  return `runActivity.types.${first}${rest.map(part => part.charAt(0).toUpperCase() + part.slice(1)).join('')}`
}

/** The event's type: the first non-empty string among `type`, `eventType`, `kind`, `phase`. */
export function activityType(event: Fields): string | null {
  for (const field of ['type', 'eventType', 'kind', 'phase']) {
    const found = nonEmpty(event[field])
    if (found) return found
  }
  return null
}

/** Whether the event is a checkpoint: any of `type`, `eventType`, `kind` begins "checkpoint.". */
export function isCheckpoint(event: Fields): boolean {
  return ['type', 'eventType', 'kind'].some(field => typeof event[field] === 'string' && (event[field] as string).startsWith('checkpoint.'))
}

function metadataOf(event: Fields): Fields {
  return isRecord(event.metadata) ? event.metadata : isRecord(event.data) ? event.data : {}
}

function baseTitle(event: Fields, metadata: Fields, type: string | null, tr: Translate): string {
  if (isCheckpoint(event)) {
    const given = nonEmpty(metadata.summary) ?? nonEmpty(event.summary) ?? nonEmpty(event.message)
    if (given) return given
  }
  if (type === 'agent.output') return tr('runActivity.output', { role: inWords(nonEmpty(metadata.role) ?? 'agent') })
  const own = nonEmpty(event.summary) ?? nonEmpty(event.message) ?? nonEmpty(metadata.summary)
    ?? (type === 'agent.tool_call' ? nonEmpty(metadata.label) : null)
  if (own) return own
  if (type) {
    const key = activityTypeKey(type)
    return key ? tr(key) : inWords(type)
  }
  return tr('runActivity.fallbackTitle')
}

function textOf(value: unknown): string | null {
  if (typeof value === 'string') return nonEmpty(value)
  if (isRecord(value)) {
    for (const field of ['summary', 'title', 'message', 'text', 'description']) {
      const found = nonEmpty(value[field])
      if (found) return found
    }
  }
  return null
}

function numberText(value: unknown): string | null {
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : typeof value === 'string' ? nonEmpty(value) : null
}

function todoLabel(item: unknown, titles: Map<string, string>): string | null {
  if (typeof item === 'string') return titles.get(item) ?? nonEmpty(item)
  if (!isRecord(item)) return null
  const named = (id: unknown) => (typeof id === 'string' ? titles.get(id) ?? nonEmpty(id) : null)
  const title = nonEmpty(item.title) ?? named(item.id) ?? named(item.todoId)
  if (!title) return null
  const status = nonEmpty(item.status)
  return status ? `${title} (${status.replace(/_/g, ' ')})` : title
}

function checkpointTodos(metadata: Fields, titles: Map<string, string>): string[] {
  let listed: unknown[] = []
  if (Array.isArray(metadata.todos)) listed = metadata.todos
  else if (metadata.todo !== undefined && metadata.todo !== null) listed = [metadata.todo]
  else if (Array.isArray(metadata.todoTitles)) listed = metadata.todoTitles
  else if (nonEmpty(metadata.todoTitle)) listed = [{ title: metadata.todoTitle, status: metadata.todoStatus }]
  return listed.map(item => todoLabel(item, titles)).filter((label): label is string => label !== null)
}

function findingLine(finding: unknown): string | null {
  if (typeof finding === 'string') return nonEmpty(finding)
  if (!isRecord(finding)) return null
  const text = nonEmpty(finding.summary) ?? nonEmpty(finding.title) ?? nonEmpty(finding.message)
  const severity = nonEmpty(finding.severity)
  if (!text) return severity
  return severity ? `${severity}: ${text}` : text
}

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : []
}

function texts(values: unknown[], read: (value: unknown) => string | null): string[] {
  return values.map(read).filter((text): text is string => text !== null && text !== '')
}

function checkpointDetail(metadata: Fields, titles: Map<string, string>, tr: Translate): string[] {
  const parts: string[] = []
  const stage = nonEmpty(metadata.stage)
  if (stage) parts.push(tr('runActivity.detail.stage', { stage: inWords(stage) }))
  const todos = checkpointTodos(metadata, titles)
  if (todos.length > 0) parts.push(tr('runActivity.detail.todos', { list: todos.join(', ') }))
  const verdict = nonEmpty(metadata.verdict)
  if (verdict) parts.push(tr('runActivity.detail.verdict', { verdict }))
  const findings = texts(listOf(metadata.findings), findingLine)
  if (findings.length > 0) parts.push(tr('runActivity.detail.findings', { list: findings.join('; ') }))
  const affected = texts(listOf(metadata.affectedTodos ?? metadata.affectedTodoIds), item => todoLabel(item, titles))
  if (affected.length > 0) parts.push(tr('runActivity.detail.affected', { list: affected.join(', ') }))
  const attempt = numberText(metadata.remediationAttempt)
  if (attempt) parts.push(tr('runActivity.detail.remediationAttempt', { n: attempt }))
  const terminal = nonEmpty(metadata.terminalStatus)
  if (terminal) parts.push(tr('runActivity.detail.terminalStatus', { status: terminal }))
  return parts
}

/** A duration of a non-negative number of milliseconds: below a second in ms, else seconds with one decimal. */
export function activityDuration(value: unknown, tr: Translate = english): string | null {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) return null
  return Math.round(value) < 1000 ? tr('runActivity.duration.ms', { n: Math.round(value) }) : tr('runActivity.duration.seconds', { n: (value / 1000).toFixed(1) })
}

function verificationDetail(verification: Fields, tr: Translate): string[] {
  const parts: string[] = []
  const method = nonEmpty(verification.method)
  if (method) parts.push(tr('runActivity.detail.verificationMethod', { method }))
  const reason = nonEmpty(verification.reasonCode)
  if (reason) parts.push(tr('runActivity.detail.reason', { reason: inWords(reason) }))
  const assessment = isRecord(verification.assessment) ? verification.assessment : null
  const verdict = nonEmpty(assessment?.verdict)
  if (verdict) {
    const explanation = nonEmpty(assessment?.explanation)
    parts.push(tr('runActivity.detail.assessment', { verdict: explanation ? `${inWords(verdict)} ${explanation}` : inWords(verdict) }))
  }
  const next = nonEmpty(verification.nextAction)
  if (next) parts.push(tr('runActivity.detail.next', { action: next }))
  return parts
}

function eventDetail(event: Fields, metadata: Fields, title: string, tr: Translate): string[] {
  const parts: string[] = []
  const outcome = nonEmpty(event.outcome) ?? nonEmpty(metadata.outcome)
  if (outcome) parts.push(tr('runActivity.detail.outcome', { outcome: inWords(outcome) }))
  const attempt = numberText(metadata.attempt)
  if (attempt) parts.push(tr('runActivity.detail.attempt', { n: attempt }))
  const count = numberText(metadata.todoCount) ?? numberText(metadata.itemCount)
  if (count) parts.push(tr('runActivity.detail.planCount', { n: count }))
  const from = nonEmpty(metadata.from)
  const to = nonEmpty(metadata.to)
  if (from && to) parts.push(tr('runActivity.detail.status', { from: inWords(from), to: inWords(to) }))
  else if (to) parts.push(tr('runActivity.detail.statusTo', { to: inWords(to) }))
  const stage = nonEmpty(metadata.stage)
  if (stage) parts.push(tr('runActivity.detail.reviewStage', { stage }))
  const index = numberText(metadata.findingIndex)
  const findingCount = numberText(metadata.findingCount)
  if (index && findingCount) parts.push(tr('runActivity.detail.finding', { index, count: findingCount }))
  const rule = nonEmpty(metadata.rule)
  if (rule) parts.push(tr('runActivity.detail.rule', { rule }))
  const requirement = nonEmpty(metadata.requirementRef)
  if (requirement) parts.push(tr('runActivity.detail.requirement', { requirement }))
  if (isRecord(metadata.verification)) parts.push(...verificationDetail(metadata.verification, tr))
  const summary = nonEmpty(metadata.summary)
  if (summary && summary !== title) parts.push(summary)
  const gaps = texts(listOf(metadata.gaps), textOf)
  if (gaps.length > 0) parts.push(tr('runActivity.detail.gaps', { list: gaps.join('; ') }))
  const phase = nonEmpty(event.phase)
  if (phase) parts.push(tr('runActivity.detail.phase', { phase: inWords(phase) }))
  const error = nonEmpty(metadata.errorMessage) ?? nonEmpty(metadata.reason)?.replace(/_/g, ' ') ?? null
  if (error) parts.push(error)
  const failedChecks = texts(listOf(metadata.failedChecks), item => textOf(item) ?? (isRecord(item) ? nonEmpty(item.id) : null))
  if (failedChecks.length > 0) parts.push(tr('runActivity.detail.failedChecks', { list: failedChecks.join(', ') }))
  return parts
}

/** An event's time in the locale's date and time; an unparsable string as given. */
export function activityTime(event: Fields, locale: string): string | null {
  const given = nonEmpty(event.timestamp) ?? nonEmpty(event.createdAt)
  if (!given) return null
  const time = Date.parse(given)
  if (Number.isNaN(time)) return given
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'medium' }).format(new Date(time))
}

/** One readable line of an event. */
export function activityLine(event: TaskRunEvent | Fields, todos: readonly ActivityTodo[], locale: string, tr: Translate = english): ActivityLine {
  const fields = event as Fields
  const metadata = metadataOf(fields)
  const type = activityType(fields)
  const titles = new Map(todos.map(todo => [todo.id, todo.title]))
  const base = baseTitle(fields, metadata, type, tr)
  const todoTitle = typeof metadata.todoId === 'string' ? titles.get(metadata.todoId) : undefined
  const checkpoint = isCheckpoint(fields)
  const parts = checkpoint ? checkpointDetail(metadata, titles, tr) : eventDetail(fields, metadata, base, tr)
  const duration = activityDuration(fields.durationMs ?? metadata.durationMs, tr)
  if (duration) parts.push(duration)
  return {
    sequence: typeof fields.sequence === 'number' ? fields.sequence : 0,
    title: todoTitle ? `${base} — ${todoTitle}` : base,
    time: activityTime(fields, locale),
    text: type === 'agent.output' || type === 'user.message' ? nonEmpty(metadata.text) : null,
    detail: parts.length > 0 ? parts.join(' · ') : null,
    checkpoint,
  }
}

type InterfaceT = (key: string, named: Record<string, unknown>, plural: number) => string

/** The interface's translator as a `Translate`: a `count` value chooses the plural form. */
export function interfaceTranslate(t: InterfaceT): Translate {
  return (key, params = {}) => t(key, params, typeof params.count === 'number' ? params.count : 1)
}
