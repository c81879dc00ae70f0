import { conversationTime, sortConversation } from './display-messages'
import { KeptMapping, sharedPrefix } from './kept-lists'
import { mergeResearchEvents, ResearchEventSet } from './research-events'
import { isRecord, type ResearchEvent, type ResearchMessage } from './types'
import { researchEventExecutionMessages, ResearchEventLines, WorkMessageList } from './work-log'

// The list a thread panel shows: its messages, the research events of its runs as one-line
// execution messages, and the events of the linked task run, merged, sorted and grouped into work.

/** A task-run event as the run client reports it. */
export interface TaskRunEvent {
  id?: string
  runId: string
  sequence: number
  type?: string
  eventType?: string
  metadata?: Record<string, unknown>
  timestamp?: string
  createdAt?: string
  outcome?: unknown
  durationMs?: unknown
}

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === ''

/** One execution line per merge key, without `run.completed` lines. */
export function researchEventMessages(events: readonly ResearchEvent[]): ResearchMessage[] {
  return researchEventExecutionMessages(mergeResearchEvents(events))
}

function taskEventBase(event: TaskRunEvent, metadata: Record<string, unknown>): ResearchMessage | null {
  const timestamp = event.timestamp ?? event.createdAt
  if (!timestamp) return null
  const role = blank(metadata.role) ? 'executor' : String(metadata.role)
  return {
    id: event.id || `${event.runId}:${event.sequence}`,
    role: 'execution',
    content: '',
    timestamp,
    taskExecutionEvent: {
      runId: event.runId,
      sequence: event.sequence,
      type: event.type ?? event.eventType ?? '',
      outcome: event.outcome ?? null,
      durationMs: event.durationMs ?? null,
      createdAt: event.createdAt,
      output: { role, todoId: metadata.todoId ?? null },
    },
  }
}

/** A task-run `agent.output` or `agent.tool_call` event as an execution message; others give none. */
export function taskRunEventMessage(event: TaskRunEvent): ResearchMessage | null {
  const type = event.type ?? event.eventType
  const metadata = isRecord(event.metadata) ? event.metadata : {}
  if (type === 'agent.output') {
    if (blank(metadata.text)) return null
    const message = taskEventBase(event, metadata)
    if (message) message.content = String(metadata.text)
    return message
  }
  if (type !== 'agent.tool_call') return null
  const name = blank(metadata.name) ? '' : String(metadata.name)
  const label = blank(metadata.label) ? '' : String(metadata.label)
  if (!label && !name) return null
  const message = taskEventBase(event, metadata)
  if (!message) return null
  message.content = label || `Used ${name.replace(/_/g, ' ')}`
  const tool: Record<string, unknown> = {
    role: metadata.role ?? null, label: label || null, status: metadata.status ?? null, todoId: metadata.todoId ?? null,
    name: name || null, arguments: metadata.arguments ?? null, result: metadata.result ?? metadata.output ?? null,
  }
  if (!blank(metadata.toolCallId)) tool.toolCallId = metadata.toolCallId
  message.taskExecutionEvent!.tool = tool
  return message
}

function toolCallKey(message: ResearchMessage): string | null {
  const event = message.taskExecutionEvent
  const tool = isRecord(event?.tool) ? event.tool : null
  return event && tool && typeof tool.toolCallId === 'string' ? `${event.runId}:${tool.toolCallId}` : null
}

/** Tool calls of one run and call id take the place of the first; the higher or equal sequence supplies the message. */
function mergeToolCalls(messages: readonly ResearchMessage[]): ResearchMessage[] {
  const places = new Map<string, number>()
  const merged: ResearchMessage[] = []
  for (const message of messages) {
    const key = toolCallKey(message)
    const place = key ? places.get(key) : undefined
    if (key === null || place === undefined) {
      if (key) places.set(key, merged.length)
      merged.push(message)
      continue
    }
    const held = merged[place]!
    const [older, newer] = message.taskExecutionEvent!.sequence >= held.taskExecutionEvent!.sequence ? [held, message] : [message, held]
    const tool = { ...(older.taskExecutionEvent!.tool as object), ...(newer.taskExecutionEvent!.tool as object) }
    merged[place] = { ...newer, taskExecutionEvent: { ...newer.taskExecutionEvent!, tool } }
  }
  return merged
}

/** Later sources replace earlier ones by id; messages without id are appended. */
export function mergeById(...sources: ReadonlyArray<readonly ResearchMessage[]>): ResearchMessage[] {
  const byId = new Map<string, ResearchMessage>()
  const idless: ResearchMessage[] = []
  for (const source of sources) {
    for (const message of source) {
      if (message.id) byId.set(message.id, message)
      else idless.push(message)
    }
  }
  return [...byId.values(), ...idless]
}

/**
 * Messages in the conversation's order, kept between readings: while the list only grows at its end
 * with ever later times, the messages need no sorting; otherwise they are sorted as
 * `sortConversation` sorts them.
 */
class ConversationOrder {
  private readonly times = new KeptMapping<ResearchMessage, number>(conversationTime)
  /** How many leading messages of the last reading came in strictly rising time. */
  private rising = 0
  private read: readonly ResearchMessage[] = []

  sort(messages: readonly ResearchMessage[]): ResearchMessage[] {
    const times = this.times.update(messages)
    let rising = Math.min(this.rising, sharedPrefix(this.read, messages))
    while (rising < times.length && (rising === 0 || times[rising - 1]! < times[rising]!)) rising += 1
    this.rising = rising
    this.read = messages.slice()
    return rising === messages.length ? messages.slice() : sortConversation(messages)
  }
}

/** Research events as they arrive in a thread's history, merged; a history that only grew is merged by its new events alone. */
class KeptEventMerge {
  private set = new ResearchEventSet()
  private read: readonly ResearchEvent[] = []

  merge(events: readonly ResearchEvent[]): ResearchEvent[] {
    let from = sharedPrefix(this.read, events)
    if (from < this.read.length) {
      from = 0
      this.set = new ResearchEventSet()
    }
    this.set.add(from === 0 ? events : events.slice(from))
    this.read = events.slice()
    return this.set.events()
  }
}

export type ShownConversation = (messages: readonly ResearchMessage[], researchEvents: readonly ResearchEvent[],
  taskRunEvents: readonly TaskRunEvent[]) => ResearchMessage[]

/**
 * The list a thread panel shows, kept between readings: a live event works on what it touches, and
 * the messages, entries and work messages it does not touch stay the very same objects, so what
 * shows them need not draw them again. Equal to `shownConversation` on every reading.
 */
export function keptShownConversation(): ShownConversation {
  const events = new KeptEventMerge()
  const lines = new ResearchEventLines()
  const taskMessages = new KeptMapping<TaskRunEvent, ResearchMessage | null>(taskRunEventMessage)
  const order = new ConversationOrder()
  const work = new WorkMessageList()
  return (messages, researchEvents, taskRunEvents) => {
    const fromTasks = taskMessages.update(taskRunEvents).filter((message): message is ResearchMessage => message !== null)
    const merged = order.sort(mergeById(messages, fromTasks, lines.update(events.merge(researchEvents))))
    return work.update(mergeToolCalls(merged))
  }
}

export function shownConversation(messages: readonly ResearchMessage[], researchEvents: readonly ResearchEvent[],
  taskRunEvents: readonly TaskRunEvent[]): ResearchMessage[] {
  return keptShownConversation()(messages, researchEvents, taskRunEvents)
}
