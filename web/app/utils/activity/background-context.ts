export type BackgroundActivityKind = 'research' | 'roadmap' | 'task-execution'

/** What a page follows in the background. */
export interface BackgroundActivityContext {
  profileId: string
  teamId?: string | null
  projectId: string
  kind: BackgroundActivityKind
  sessionId?: string | null
  runId?: string | null
  targetType?: string | null
  targetId?: string | null
}

export interface BackgroundActivityEntry {
  key: string
  context: BackgroundActivityContext
  revision: number
  stale: boolean
}

/** A service event seen by the native event streams, as the desktop shell forwards it. */
export interface BackgroundHint {
  profileId: string
  teamId?: string | null
  eventId?: string | null
  eventType?: string | null
  projectId?: string | null
  sessionId?: string | null
  runId?: string | null
  taskId?: string | null
  targetType?: string | null
  targetId?: string | null
}

const hintTextFields = ['eventId', 'eventType', 'projectId', 'sessionId', 'runId', 'taskId', 'targetType', 'targetId'] as const

/** An optional id: a non-empty text, else none. */
export function optionalId(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

/** The entry key: the JSON text of the context's fields in a fixed order, absent ones as null. */
export function backgroundActivityKey(context: BackgroundActivityContext): string {
  return JSON.stringify([
    context.profileId,
    optionalId(context.teamId),
    context.projectId,
    context.kind,
    optionalId(context.sessionId),
    optionalId(context.runId),
    optionalId(context.targetType),
    optionalId(context.targetId),
  ])
}

/** The hint inside a native event payload, or null when it names no profile. */
export function parseBackgroundHint(payload: unknown): BackgroundHint | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null
  const record = payload as Record<string, unknown>
  const profileId = optionalId(record.profileId)
  if (!profileId) return null
  const hint: BackgroundHint = { profileId }
  if ('teamId' in record) hint.teamId = optionalId(record.teamId)
  for (const field of hintTextFields) {
    const value = optionalId(record[field])
    if (value) hint[field] = value
  }
  return hint
}

function sameWhenBothHave(entryValue: string | null | undefined, hintValue: string | null | undefined): boolean {
  const entryId = optionalId(entryValue)
  const hintId = optionalId(hintValue)
  return !entryId || !hintId || entryId === hintId
}

/** Whether a hint concerns a followed context (every field the hint carries must agree). */
export function hintMatches(context: BackgroundActivityContext, hint: BackgroundHint): boolean {
  if (context.profileId !== hint.profileId) return false
  if (hint.teamId !== undefined && optionalId(hint.teamId) !== optionalId(context.teamId)) return false
  const projectId = optionalId(hint.projectId)
  if (projectId && projectId !== context.projectId) return false
  if (!sameWhenBothHave(context.sessionId, hint.sessionId)) return false
  if (!sameWhenBothHave(context.runId, hint.runId)) return false
  if (!sameWhenBothHave(context.targetId, hint.targetId)) return false
  if (!sameWhenBothHave(context.targetType, hint.targetType)) return false
  const taskId = optionalId(hint.taskId)
  if (taskId && context.targetType === 'task' && optionalId(context.targetId) !== taskId) return false
  return true
}
