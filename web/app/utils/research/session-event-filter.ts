import { isRecord, type ResearchServiceEvent } from './types'

// Which realtime events belong to one thread's panel, and what is held back while the thread of a
// first message has no id yet.

export interface ThreadFilterTarget {
  sessionId: string | null | undefined
  projectId: string | null | undefined
}

const heldWhilePending = new Set([
  'agent-status', 'message', 'agent-execution-status', 'research-assistant-delta', 'research-tool-call',
  'research-tool-call-resolved', 'voice-dialog-event', 'thread:open',
])

const bothThreadsRequired = new Set([
  'research-tool-call', 'research-tool-call-resolved', 'research-assistant-delta', 'voice-dialog-event', 'message',
])

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value ? value : undefined
}

function namesOf(event: ResearchServiceEvent) {
  const data = isRecord(event.data) ? event.data : {}
  const scope = isRecord(event.scope) ? event.scope : {}
  return {
    scopeThread: text(scope.sessionId),
    scopeProject: text(scope.projectId),
    dataThread: text(data.sessionId),
    dataProject: text(data.projectId),
  }
}

/** The thread an event names: its scope's, else its data's. */
export function threadNamedBy(event: ResearchServiceEvent): string | undefined {
  const names = namesOf(event)
  return names.scopeThread ?? names.dataThread
}

/** Whether an event of a thread without id yet is held for it (the caller checks that a send is pending). */
export function isHeldWhilePending(event: ResearchServiceEvent, projectId: string | null | undefined): boolean {
  if (!heldWhilePending.has(event.type) || !threadNamedBy(event)) return false
  if (!projectId) return true
  const names = namesOf(event)
  return names.scopeProject === projectId || names.dataProject === projectId
}

/** Whether an event reaches the panel of a known thread. */
export function isDeliveredToThread(event: ResearchServiceEvent, target: ThreadFilterTarget): boolean {
  const { sessionId } = target
  const projectId = target.projectId || undefined
  if (!sessionId) return false
  const names = namesOf(event)
  if (event.type === 'task-execution') {
    if (names.scopeThread !== sessionId || names.dataThread !== sessionId) return false
    if (!projectId || names.scopeProject !== projectId || names.dataProject !== projectId) return false
  }
  if (bothThreadsRequired.has(event.type) && (names.scopeThread !== sessionId || names.dataThread !== sessionId)) return false
  if ((names.scopeThread && names.scopeThread !== sessionId) || (names.dataThread && names.dataThread !== sessionId)) return false
  if (projectId) {
    if ((names.scopeProject && names.scopeProject !== projectId) || (names.dataProject && names.dataProject !== projectId)) return false
  } else if ((names.scopeProject || names.dataProject) && names.scopeThread !== sessionId) {
    return false
  }
  return true
}

/** The events one subscription holds per thread while a first message is being sent. */
export interface PendingEventBuffer<Event extends ResearchServiceEvent = ResearchServiceEvent> {
  hold(event: Event): void
  /** The held events of the thread, in arrival order; every held event is forgotten. */
  release(sessionId: string): Event[]
  clear(): void
}

export function createPendingEventBuffer<Event extends ResearchServiceEvent>(type: string): PendingEventBuffer<Event> {
  const latestOnly = type === 'agent-status'
  let held = new Map<string, Event[]>()
  return {
    hold(event) {
      const thread = threadNamedBy(event)
      if (!thread) return
      const list = held.get(thread)
      if (latestOnly || !list) held.set(thread, [event])
      else list.push(event)
    },
    release(sessionId) {
      const events = held.get(sessionId) ?? []
      held = new Map()
      return events
    },
    clear() {
      held = new Map()
    },
  }
}
