import { sortConversation } from './display-messages'
import { mergeResearchEvents } from './research-events'
import { isRecord, type ResearchEvent, type ResearchMessage } from './types'
import { researchEventExecutionMessages, workMessages } from './work-log'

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

export function shownConversation(messages: readonly ResearchMessage[], researchEvents: readonly ResearchEvent[],
  taskRunEvents: readonly TaskRunEvent[]): ResearchMessage[] {
  const taskMessages = taskRunEvents.map(taskRunEventMessage).filter((message): message is ResearchMessage => message !== null)
  const merged = sortConversation(mergeById(messages, taskMessages, researchEventMessages(researchEvents)))
  return workMessages(mergeToolCalls(merged))
}
