// What an agent did for a task, as the execution lists answer it, and the rules the log viewer
// shows it by: the look of each status, labels, durations and the transcript of a result.

export interface ExecutionResult {
  summary?: string | null
  messages?: unknown[] | null
}

export interface SlotExecution {
  slotName?: string
  status?: string
  createdAt?: string | null
  startedAt?: string | null
  agentExecutionLog?: { status?: string } | null
  result?: ExecutionResult | null
}

export interface StageExecution {
  stageName?: string
  status?: string
  createdAt?: string | null
  startedAt?: string | null
  slotExecutions?: SlotExecution[] | null
}

export interface Execution {
  id?: string
  status?: string
  createdAt?: string | null
  startedAt?: string | null
  completedAt?: string | null
  prompt?: string | null
  result?: ExecutionResult | null
  error?: string | null
  taskId?: string | null
  sessionId?: string | null
  stageExecutions?: StageExecution[] | null
}

export type ExecutionColor = 'success' | 'error' | 'info' | 'warning' | 'neutral'

const looks: Record<string, { color: ExecutionColor, icon: string }> = {
  success: { color: 'success', icon: 'i-lucide-circle-check' },
  failed: { color: 'error', icon: 'i-lucide-circle-x' },
  running: { color: 'info', icon: 'i-lucide-loader-circle' },
  pending: { color: 'warning', icon: 'i-lucide-clock' },
  cancelled: { color: 'neutral', icon: 'i-lucide-ban' },
}

export function executionLook(status: string | null | undefined): { color: ExecutionColor, icon: string } {
  return looks[status ?? ''] ?? { color: 'neutral', icon: 'i-lucide-circle' }
}

export function capitalised(text: string | null | undefined): string {
  const value = text ?? ''
  return value.charAt(0).toUpperCase() + value.slice(1)
}

function parsed(at: string | null | undefined): number | null {
  const time = at ? Date.parse(at) : Number.NaN
  return Number.isNaN(time) ? null : time
}

/** The local start time (else the creation time) of a record, or "—". */
export function startText(record: { startedAt?: string | null, createdAt?: string | null }, locale: string): string {
  const time = parsed(record.startedAt) ?? parsed(record.createdAt)
  return time === null ? '—' : new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'medium' }).format(time)
}

/** Status (first letter in upper case), " — ", the local start time. */
export function executionLabel(execution: Execution, locale: string): string {
  return `${capitalised(execution.status)} — ${startText(execution, locale)}`
}

/** A stage's or slot's name, its status and its time, joined by " — ". */
export function partLabel(name: string, status: string | null | undefined, record: { startedAt?: string | null, createdAt?: string | null }, locale: string): string {
  return [name, status ?? '', startText(record, locale)].join(' — ')
}

/** From start to completion (to now while running): "850ms", "42s", "1m 1s"; "—" without a start. */
export function executionDuration(execution: Execution, now: number): string {
  const start = parsed(execution.startedAt)
  if (start === null) return '—'
  const end = execution.status === 'running' ? now : parsed(execution.completedAt) ?? now
  const milliseconds = Math.max(0, end - start)
  if (milliseconds < 1000) return `${milliseconds}ms`
  const seconds = Math.floor(milliseconds / 1000)
  if (seconds < 60) return `${seconds}s`
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`
}

export type TranscriptPart = { kind: 'text', text: string } | { kind: 'tool', name: string }

export interface TranscriptEntry {
  role: string
  parts: TranscriptPart[]
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function partOf(value: unknown): TranscriptPart | null {
  if (typeof value === 'string') return value ? { kind: 'text', text: value } : null
  if (!isRecord(value)) return null
  if (typeof value.text === 'string' && value.text) return { kind: 'text', text: value.text }
  const invocation = isRecord(value.toolInvocation) ? value.toolInvocation : value
  const name = [invocation.toolName, invocation.name].find(candidate => typeof candidate === 'string' && candidate)
  return typeof name === 'string' ? { kind: 'tool', name } : null
}

/** The result's messages that have a text role and content, each as its text and tool parts. */
export function transcriptOf(messages: unknown[] | null | undefined): TranscriptEntry[] {
  const entries: TranscriptEntry[] = []
  for (const message of messages ?? []) {
    if (!isRecord(message) || typeof message.role !== 'string' || !message.role) continue
    const content = message.content
    const parts = (Array.isArray(content) ? content : [content]).map(partOf).filter((part): part is TranscriptPart => part !== null)
    if (parts.length > 0) entries.push({ role: message.role, parts })
  }
  return entries
}
