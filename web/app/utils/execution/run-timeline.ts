import { english, type Translate } from './activity-lines'
import { isRecord } from './task-run'

// The timeline of a run's debug record: a time axis from the run's start to its end (or now), bars
// placed on it in percent, phase colours and a legend, and the usage and tool tables.

export type TimelineColor = 'info' | 'primary' | 'secondary' | 'warning' | 'success' | 'neutral'

export interface TimelineAxis {
  start: number
  length: number
}

export interface TimelineBar {
  left: number
  width: number
  durationMs: number
}

function time(value: unknown): number | null {
  if (typeof value !== 'string' || value === '') return null
  const parsed = Date.parse(value)
  return Number.isNaN(parsed) ? null : parsed
}

/** The axis from `startedAt` to `endedAt` (or now), at least 1 ms long; null when the start cannot be read. */
export function timelineAxis(startedAt: unknown, endedAt: unknown, now: number): TimelineAxis | null {
  const start = time(startedAt)
  if (start === null) return null
  const end = time(endedAt) ?? now
  return { start, length: Math.max(1, end - start) }
}

/** A bar for an interval from a start to an end (or now); null for a time that cannot be read. */
export function timelineBar(axis: TimelineAxis | null, startedAt: unknown, endedAt: unknown, now: number): TimelineBar | null {
  if (!axis) return null
  const start = time(startedAt)
  if (start === null) return null
  const end = endedAt === undefined || endedAt === null || endedAt === '' ? now : time(endedAt)
  if (end === null) return null
  const left = Math.min(100, Math.max(0, ((start - axis.start) / axis.length) * 100))
  const span = ((end - start) / axis.length) * 100
  const width = Math.min(100 - left, Math.max(0.5, span))
  return { left, width, durationMs: Math.max(0, end - start) }
}

const phaseColors: Record<string, TimelineColor> = {
  planning: 'info',
  ready: 'info',
  running: 'primary',
  validating: 'secondary',
  paused: 'warning',
  blocked: 'warning',
  needs_reconciliation: 'warning',
  completed: 'success',
}

export function phaseColor(step: unknown): TimelineColor {
  return typeof step === 'string' ? phaseColors[step] ?? 'neutral' : 'neutral'
}

export function todoBarColor(status: unknown): TimelineColor {
  if (status === 'completed') return 'success'
  if (status === 'blocked') return 'warning'
  return 'primary'
}

/** A duration: rounded ms below a second, rounded seconds below a minute, "{m} min {s} s" below an hour, else "{h} h {m} min". */
export function timelineDuration(ms: unknown, tr: Translate = english): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return '—'
  if (Math.round(ms) < 1000) return tr('runActivity.duration.ms', { n: Math.round(ms) })
  const seconds = Math.round(ms / 1000)
  if (seconds < 60) return tr('runActivity.duration.seconds', { n: seconds })
  const minutes = Math.floor(seconds / 60)
  if (minutes < 60) return tr('runActivity.duration.minutes', { m: minutes, s: seconds % 60 })
  return tr('runActivity.duration.hours', { h: Math.floor(minutes / 60), m: minutes % 60 })
}

export interface PhaseRow {
  key: string
  step: string
  label: string
  color: TimelineColor
  bar: TimelineBar | null
  tooltip: string
}

export interface TodoRow {
  key: string
  label: string
  status: string
  attempts: number
  color: TimelineColor
  bar: TimelineBar | null
  tooltip: string
}

export interface LegendEntry {
  step: string
  label: string
  color: TimelineColor
}

export interface UsageRow {
  role: string
  calls: number | null
  promptTokens: number | null
  completionTokens: number | null
  costUsd: number | null
}

export interface ToolRow {
  toolName: string
  calls: number | null
  failures: number | null
  durationMs: number | null
}

export interface TimelineView {
  durationMs: number | null
  eventCount: number | null
  phases: PhaseRow[]
  legend: LegendEntry[]
  todos: TodoRow[]
  usage: UsageRow[]
  tools: ToolRow[]
}

function listOf(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter(isRecord) : []
}

function count(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback
}

/** Everything the timeline draws of a debug record at the time `now`. */
export function timelineView(record: unknown, now: number, tr: Translate = english): TimelineView {
  const debug = isRecord(record) ? record : {}
  const axis = timelineAxis(debug.startedAt, debug.endedAt, now)
  const phases = listOf(debug.phases).map((phase, index): PhaseRow => {
    const step = text(phase.step, 'unknown')
    const bar = timelineBar(axis, phase.startedAt, phase.endedAt, now)
    const label = step.replace(/_/g, ' ')
    return { key: `${index}:${step}`, step, label, color: phaseColor(step), bar, tooltip: `${label} · ${bar ? timelineDuration(bar.durationMs, tr) : '—'}` }
  })
  const legend: LegendEntry[] = []
  for (const phase of phases) {
    if (!legend.some(entry => entry.step === phase.step)) legend.push({ step: phase.step, label: phase.label, color: phase.color })
  }
  const todos = listOf(debug.todos).map((todo, index): TodoRow => {
    const position = count(todo.position) ?? index
    const status = text(todo.status, 'unknown').replace(/_/g, ' ')
    const attempts = count(todo.attempts) ?? 0
    return {
      key: `${index}:${text(todo.todoId, '')}`,
      label: `${position + 1}. ${text(todo.title, text(todo.todoId, ''))}`,
      status,
      attempts,
      color: todoBarColor(todo.status),
      bar: timelineBar(axis, todo.startedAt, todo.endedAt, now),
      tooltip: tr('runActivity.timeline.attempts', { status, count: attempts }),
    }
  })
  return {
    durationMs: axis ? axis.length : null,
    eventCount: count(debug.eventCount),
    phases,
    legend,
    todos,
    usage: listOf(debug.usageByRole).map(row => ({
      role: text(row.role, 'unknown'),
      calls: count(row.calls),
      promptTokens: count(row.promptTokens),
      completionTokens: count(row.completionTokens),
      costUsd: count(row.costUsd),
    })),
    tools: listOf(debug.tools).map(row => ({
      toolName: text(row.toolName, 'unknown'),
      calls: count(row.calls),
      failures: count(row.failures),
      durationMs: count(row.durationMs),
    })),
  }
}

/** A cost of the usage table: "$" with four decimals, "—" when there is none. */
export function timelineCost(value: number | null): string {
  return value === null ? '—' : `$${value.toFixed(4)}`
}
