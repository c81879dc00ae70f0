const endedConversationStatuses = new Set(['completed', 'failed', 'stopped', 'cancelled', 'canceled'])
const endedTaskRunStatuses = new Set(['completed', 'succeeded', 'cancelled', 'canceled'])

function statusOf(record: unknown): unknown {
  return typeof record === 'object' && record !== null ? (record as Record<string, unknown>).status : undefined
}

/** Whether a conversation thread or a roadmap run has ended. */
export function hasEnded(record: unknown): boolean {
  const status = statusOf(record)
  return typeof status === 'string' && endedConversationStatuses.has(status)
}

/** Whether a task execution run has ended; a failed run stays followed. */
export function taskRunHasEnded(record: unknown): boolean {
  const status = statusOf(record)
  return typeof status === 'string' && endedTaskRunStatuses.has(status)
}

function idText(value: unknown): string | null {
  if (typeof value === 'string' && value !== '') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return null
}

/** The id of a run record: its `id`, else its `runId`, else the one the context already knew. */
export function runIdOf(run: unknown, knownRunId: string | null | undefined): string | null {
  const record = typeof run === 'object' && run !== null ? (run as Record<string, unknown>) : {}
  return idText(record.id) ?? idText(record.runId) ?? idText(knownRunId)
}
