import { isRecord, type StoredResearchMessage } from './types'

// A live `message` event applied to a thread's stored messages: a deletion removes the named
// message, a stored user or assistant message replaces its copy in place or is appended.

const optionalFields = ['attachments', 'isPinned', 'feedback', 'readStatus', 'taskExecutionRunId', 'taskExecutionSequence'] as const

function storedMessageOf(event: Record<string, unknown>): StoredResearchMessage | undefined {
  const { id, role, content, timestamp } = event
  if (typeof id !== 'string' || !id || typeof timestamp !== 'string' || !timestamp || typeof content !== 'string') return undefined
  if (role !== 'user' && role !== 'assistant') return undefined
  const message: StoredResearchMessage = { id, role, content, timestamp }
  for (const key of optionalFields) {
    if (event[key] !== undefined) (message as unknown as Record<string, unknown>)[key] = event[key]
  }
  return message
}

function deletedIdOf(event: Record<string, unknown>): string | undefined {
  const id = event.id ?? event.messageId
  return typeof id === 'string' ? id : undefined
}

/** The thread's messages after the event; the same list when the event changes nothing. */
export function applyMessageEvent(
  messages: readonly StoredResearchMessage[],
  event: unknown,
  sessionId: string,
): readonly StoredResearchMessage[] {
  if (!isRecord(event) || event.sessionId !== sessionId) return messages
  if (event.operation === 'delete') {
    const id = deletedIdOf(event)
    const index = id === undefined ? -1 : messages.findIndex(message => message.id === id)
    return index < 0 ? messages : [...messages.slice(0, index), ...messages.slice(index + 1)]
  }
  const message = storedMessageOf(event)
  if (!message) return messages
  const next = messages.slice()
  for (let index = next.length - 1; index >= 0; index -= 1) {
    if (next[index]!.id === message.id) {
      next[index] = message
      return next
    }
  }
  next.push(message)
  return next
}

/** Fetched messages merged into the held ones: same ids replaced in place, new ones appended. */
export function mergeFetchedMessages(held: readonly StoredResearchMessage[], fetched: readonly StoredResearchMessage[]): StoredResearchMessage[] {
  const merged = held.slice()
  const places = new Map(merged.map((message, index) => [message.id, index]))
  for (const message of fetched) {
    const place = places.get(message.id)
    if (place === undefined) {
      places.set(message.id, merged.length)
      merged.push(message)
    } else {
      merged[place] = message
    }
  }
  return merged
}
