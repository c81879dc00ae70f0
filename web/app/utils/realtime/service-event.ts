// The envelope of one realtime event and the closed list of the types a service sends.

export const serviceEventTypes = [
  'app:state',
  'entity:updated', 'task:created', 'task:updated', 'task:status_changed', 'task:deleted',
  'project:created', 'project:updated', 'project:deleted', 'project:move-progress',
  'agent:started', 'agent:progress', 'agent:completed', 'agent:failed',
  'agent-status', 'agent-execution-status', 'research-event', 'research-assistant-delta', 'research-tool-call',
  'research-tool-call-resolved', 'research-focus-changed', 'research-work-target-changed', 'research-effort-changed',
  'research-pace-changed', 'message', 'error', 'thread:open', 'mcp:call-progress', 'mcp:view-kept',
  'task-execution', 'task-execution-lifecycle', 'roadmap-execution', 'decisions:changed',
  'execution:queue', 'jobs:changed',
  'knowledge:created', 'knowledge:updated', 'knowledge:deleted', 'knowledge:kinds-changed', 'knowledge:links-changed',
  'insight:created', 'insight:updated', 'insight:deleted',
  'knowledge:relation-created', 'knowledge:relation-deleted',
  'escalate', 'shell-approve', 'shell-approve-resolve',
  'voice-dialog-event',
  'notification:created',
  'service:log',
  'local-model:download-progress',
  'local-model:servers', 'cache:clear-progress', 'mcp:status', 'provider-models:synced',
  'connected',
] as const

export type ServiceEventType = typeof serviceEventTypes[number]

export interface ServiceEventScope {
  sessionId?: string
  projectId?: string
  [field: string]: unknown
}

export interface ServiceEvent<Data = unknown> {
  id: string
  type: ServiceEventType
  scope?: ServiceEventScope
  data: Data
}

const listedTypes: ReadonlySet<string> = new Set(serviceEventTypes)

export function isServiceEventType(value: unknown): value is ServiceEventType {
  return typeof value === 'string' && listedTypes.has(value)
}

/** The parsed message of `sse:event`: text as it came, an object through its JSON text. Throws when it is not JSON. */
export function parseEventMessage(message: unknown): unknown {
  const text = typeof message === 'string' ? message : JSON.stringify(message)
  if (text === undefined) throw new SyntaxError('The event message is not JSON')
  return JSON.parse(text)
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** The envelope when its id is a text and its type is listed, else null. */
export function serviceEventOf(parsed: unknown): ServiceEvent | null {
  if (!isRecord(parsed) || typeof parsed.id !== 'string' || !isServiceEventType(parsed.type)) return null
  const event: ServiceEvent = { id: parsed.id, type: parsed.type, data: parsed.data }
  if (isRecord(parsed.scope)) event.scope = parsed.scope
  return event
}
