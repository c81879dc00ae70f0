import { isRecord, type ResearchMessage } from './types'

// The role label of a message card as a catalogue key and its values.

const knownRoles = new Set(['planner', 'executor', 'validator', 'plan_reviewer', 'agent'])

export type Translate = (key: string, values?: Record<string, unknown>) => string

export function roleName(role: string, t: Translate): string {
  if (knownRoles.has(role)) return t(`conversation.roles.${role === 'plan_reviewer' ? 'planReviewer' : role}`)
  return role.charAt(0).toUpperCase() + role.slice(1)
}

export function roleLabel(message: ResearchMessage, t: Translate): string {
  if (message.role === 'user' || message.role === 'assistant' || message.role === 'system') return t(`conversation.roles.${message.role}`)
  if (message.researchEvent) return message.researchEvent.type
  const event = message.taskExecutionEvent
  if (event?.type === 'agent.output') {
    const output = isRecord(event.output) ? event.output : {}
    return t('conversation.roles.output', { role: roleName(typeof output.role === 'string' ? output.role : 'executor', t) })
  }
  if (event?.type === 'agent.tool_call') {
    const tool = isRecord(event.tool) ? event.tool : {}
    const role = roleName(typeof tool.role === 'string' && tool.role ? tool.role : 'agent', t)
    return typeof tool.status === 'string' && tool.status
      ? t('conversation.roles.toolCallStatus', { role, status: tool.status })
      : t('conversation.roles.toolCall', { role })
  }
  return t('conversation.roles.execution')
}

export function isPlannerOutput(message: ResearchMessage): boolean {
  const event = message.taskExecutionEvent
  return event?.type === 'agent.output' && isRecord(event.output) && event.output.role === 'planner'
}
