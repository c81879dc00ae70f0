import { servicePath } from '../service-address'

// A task execution run as the service returns it, its sequenced events, and the rules that apply
// an event to the run without asking the service.

export type TaskExecutionRun = Record<string, unknown> & { id: string }

export interface TaskRunEvent {
  sequence: number
  eventType: string
  metadata: Record<string, unknown>
  timestamp: string | null
  [field: string]: unknown
}

export interface ResearchFixOptions {
  researchSessionId: string
  runId?: string | null
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

export function isSafeSequence(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

/** A stored or fetched event in one shape; null when it has no positive safe sequence or no type. */
export function normaliseRunEvent(raw: unknown): TaskRunEvent | null {
  if (!isRecord(raw) || !isSafeSequence(raw.sequence)) return null
  const eventType = text(raw.eventType) ?? text(raw.type)
  if (!eventType) return null
  const metadata = isRecord(raw.metadata) ? raw.metadata : isRecord(raw.data) ? raw.data : {}
  // Fetched events are fresh records of their own, so they are completed in place.
  const event = raw as TaskRunEvent
  event.eventType = eventType
  event.metadata = metadata
  event.timestamp = text(raw.timestamp) ?? text(raw.createdAt)
  return event
}

const significantTypes = new Set([
  'todo.plan_created', 'plan.revision_applied', 'validation.completed', 'run.paused', 'run.blocked',
  'run.needs_reconciliation', 'run.failed', 'run.cancelled', 'run.completed',
])

/** Whether an event changes what the snapshot holds, so the run is read again. */
export function isSignificantRunEvent(eventType: string): boolean {
  return eventType.startsWith('checkpoint.') || eventType.startsWith('shell.approval_') || significantTypes.has(eventType)
}

/**
 * Merges events into a list kept sorted by sequence with one event per sequence (a later copy
 * replaces the earlier one). The list is changed in place: events after the last are appended and
 * a single event is inserted at its place, so a steady stream costs no sorting; a page that falls
 * among the held events is merged in one pass. Answers whether it changed.
 */
export function mergeRunEvents(list: TaskRunEvent[], incoming: readonly TaskRunEvent[]): boolean {
  if (incoming.length === 0) return false
  if (incoming.length === 1 || ascendingAfter(list, incoming)) {
    for (const event of incoming) insertOne(list, event)
    return true
  }
  const sorted = [...incoming].sort((a, b) => a.sequence - b.sequence)
  if (list.length > 0 && strictlyAscending(sorted) && sorted[sorted.length - 1]!.sequence < list[0]!.sequence) {
    // An older page: it goes before everything held.
    list.unshift(...sorted)
    return true
  }
  const merged: TaskRunEvent[] = []
  let held = 0
  let given = 0
  while (held < list.length || given < sorted.length) {
    const next = given < sorted.length && (held >= list.length || sorted[given]!.sequence <= list[held]!.sequence)
      ? sorted[given++]!
      : list[held++]!
    const last = merged[merged.length - 1]
    if (last && last.sequence === next.sequence) {
      // The given copy wins over the held one; of two given copies, the later one.
      if (given > 0 && next === sorted[given - 1]) merged[merged.length - 1] = next
    } else {
      merged.push(next)
    }
  }
  list.length = 0
  for (const event of merged) list.push(event)
  return true
}

function strictlyAscending(events: readonly TaskRunEvent[]): boolean {
  for (let index = 1; index < events.length; index += 1) {
    if (events[index]!.sequence <= events[index - 1]!.sequence) return false
  }
  return true
}

function ascendingAfter(list: readonly TaskRunEvent[], incoming: readonly TaskRunEvent[]): boolean {
  let previous = list.length > 0 ? list[list.length - 1]!.sequence : 0
  for (const event of incoming) {
    if (event.sequence <= previous) return false
    previous = event.sequence
  }
  return true
}

function insertOne(list: TaskRunEvent[], event: TaskRunEvent): void {
  const last = list[list.length - 1]
  if (!last || event.sequence > last.sequence) {
    list.push(event)
    return
  }
  const index = insertionIndex(list, event.sequence)
  if (list[index]?.sequence === event.sequence) list[index] = event
  else list.splice(index, 0, event)
}

function insertionIndex(list: readonly TaskRunEvent[], sequence: number): number {
  let low = 0
  let high = list.length
  while (low < high) {
    const middle = (low + high) >>> 1
    if (list[middle]!.sequence < sequence) low = middle + 1
    else high = middle
  }
  return low
}

function statusText(run: Record<string, unknown>): string {
  return typeof run.status === 'string' ? run.status.toLowerCase() : ''
}

export function runStatus(run: Record<string, unknown> | null | undefined): string {
  return run ? statusText(run) : ''
}

function withTodo(run: TaskExecutionRun, todoId: string, change: Record<string, unknown>): TaskExecutionRun {
  const next: TaskExecutionRun = { ...run }
  for (const key of ['todos', 'todoItems'] as const) {
    const list = run[key]
    if (Array.isArray(list)) next[key] = list.map(todo => (isRecord(todo) && todo.id === todoId ? { ...todo, ...change } : todo))
  }
  return next
}

function isTurnLimitPause(metadata: Record<string, unknown>): boolean {
  return metadata.reason === 'execution_turn_limit' && typeof metadata.turnLimitId === 'string'
    && typeof metadata.todoId === 'string' && typeof metadata.maxTurns === 'number' && typeof metadata.message === 'string'
}

/** The run after one event, as far as the event itself tells; the same record when it tells nothing. */
export function applyRunEvent(run: TaskExecutionRun, event: TaskRunEvent): TaskExecutionRun {
  const { eventType, metadata } = event
  if (eventType.startsWith('run.')) {
    if (typeof metadata.to !== 'string') return run
    const next: TaskExecutionRun = { ...run, status: metadata.to }
    if (eventType === 'run.paused' && isTurnLimitPause(metadata)) {
      next.pendingEscalation = {
        kind: 'execution_turn_limit', turnLimitId: metadata.turnLimitId, todoId: metadata.todoId, maxTurns: metadata.maxTurns, message: metadata.message,
      }
    }
    const pending = run.pendingEscalation
    if ((eventType === 'run.running' || eventType === 'run.cancelled') && isRecord(pending) && pending.kind === 'execution_turn_limit') {
      const named = metadata.turnLimitId
      if (typeof named !== 'string' || named === pending.turnLimitId) delete next.pendingEscalation
    }
    return next
  }
  if (typeof metadata.todoId !== 'string') return run
  if (eventType === 'todo.status_changed' && typeof metadata.to === 'string') return withTodo(run, metadata.todoId, { status: metadata.to })
  if (eventType === 'todo.verification_status_changed' && typeof metadata.verificationStatus === 'string') {
    return withTodo(run, metadata.todoId, { verificationStatus: metadata.verificationStatus })
  }
  return run
}

export interface RunBaseInput {
  projectId: string
  taskId: string | null
  runId: string
  researchFix: boolean
}

/** The base path of a run's requests. */
export function taskRunBasePath({ projectId, taskId, runId, researchFix }: RunBaseInput): string {
  if (researchFix || !taskId) return servicePath`/task-executions/${runId}`
  return servicePath`/projects/${projectId}/tasks/${taskId}/task-execution/${runId}`
}

export interface RunScope {
  projectId: string
  taskId: string | null
  sessionId: string | null
  runId: string | null
  researchFix: ResearchFixOptions | null
}

/** Whether a run answered by the service belongs where it is shown; anything else counts as no run. */
export function runBelongsHere(run: unknown, scope: RunScope): run is TaskExecutionRun {
  if (!isRecord(run) || typeof run.id !== 'string' || run.id === '') return false
  if (scope.researchFix) return run.runOrigin === 'research_fix' && run.researchSessionId === scope.researchFix.researchSessionId
  if (run.sessionId !== scope.sessionId) return false
  if (scope.runId) return run.id === scope.runId && run.projectId === scope.projectId && run.roadmapTaskId === scope.taskId
  return true
}

function dispositionName(header: string | null): string | null {
  if (!header) return null
  const encoded = /filename\*\s*=\s*(?:UTF-8'')?([^;]+)/i.exec(header)
  if (encoded) {
    try {
      return decodeURIComponent(encoded[1]!.trim().replace(/^"|"$/g, '')) || null
    } catch {
      // Fall back to the plain name.
    }
  }
  const plain = /filename\s*=\s*("([^"]*)"|[^;]+)/i.exec(header)
  const name = plain ? (plain[2] ?? plain[1]!).trim() : ''
  return name || null
}

/** The name a report is saved under: the response's own, else one made from the TODO or run id. */
export function reportFileName(contentDisposition: string | null, format: string, runId: string, todoId?: string | null): string {
  const given = dispositionName(contentDisposition)
  if (given) return given
  if (todoId) return `todo-${todoId.replace(/[^A-Za-z0-9_-]/g, '_')}.${format}`
  return `task-execution-${runId}.${format}`
}
