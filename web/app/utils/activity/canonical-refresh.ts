import { servicePath } from '../service-address'
import type { ServiceRequest } from '../service-request'
import { optionalId, type BackgroundActivityContext } from './background-context'
import { hasEnded, runIdOf, taskRunHasEnded } from './run-outcome'

/** Largest exact integer: asks for the newest page of a run's events. */
export const newestEventsSequence = 9007199254740991
export const eventPageLimit = 100

/**
 * What reading the service told about a followed context: it is current, it could not be read, or
 * the work it follows has ended (the entry goes, and for `session` and `run` every entry of it).
 */
export type CanonicalRefreshOutcome =
  | { kind: 'fresh' }
  | { kind: 'failed' }
  | { kind: 'ended', scope: 'entry' }
  | { kind: 'ended', scope: 'session', sessionId: string }
  | { kind: 'ended', scope: 'run', runId: string }

const fresh: CanonicalRefreshOutcome = { kind: 'fresh' }
const failed: CanonicalRefreshOutcome = { kind: 'failed' }
const entryEnded: CanonicalRefreshOutcome = { kind: 'ended', scope: 'entry' }

interface EventPage {
  hasMore?: unknown
  nextCursor?: unknown
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

async function refreshConversation(request: ServiceRequest, context: BackgroundActivityContext): Promise<CanonicalRefreshOutcome> {
  const sessionId = optionalId(context.sessionId)
  if (!sessionId) return failed
  const session = await request(servicePath`/chat/sessions/${sessionId}`)
  return hasEnded(session) ? { kind: 'ended', scope: 'session', sessionId } : fresh
}

// Pages on while the service says there is more; a cursor that is not above the page's own start
// would repeat pages (5, 3, 5, 3, ...), so the reading stops there.
async function readAllRoadmapEvents(request: ServiceRequest, projectId: string, runId: string): Promise<void> {
  let cursor = 0
  for (;;) {
    const page = await request<EventPage>(servicePath`/projects/${projectId}/roadmap-executions/${runId}/events`, {
      query: { afterSequence: cursor, limit: eventPageLimit },
    })
    const next = isRecord(page) ? Number(page.nextCursor) : Number.NaN
    const moves = Number.isSafeInteger(next) && next > cursor
    if (!isRecord(page) || page.hasMore !== true || !moves) return
    cursor = next
  }
}

async function refreshRoadmap(request: ServiceRequest, context: BackgroundActivityContext): Promise<CanonicalRefreshOutcome> {
  const { projectId } = context
  const knownRunId = optionalId(context.runId)
  const targetType = optionalId(context.targetType)
  const targetId = optionalId(context.targetId)
  let run: unknown
  if (knownRunId) run = await request(servicePath`/projects/${projectId}/roadmap-executions/${knownRunId}`)
  else if (targetType && targetId) run = await request(servicePath`/projects/${projectId}/roadmap-executions/target/${targetType}/${targetId}`)
  else return failed
  if (!isRecord(run)) return entryEnded
  const runId = runIdOf(run, knownRunId)
  if (!runId) return failed
  await readAllRoadmapEvents(request, projectId, runId)
  return hasEnded(run) ? { kind: 'ended', scope: 'run', runId } : fresh
}

async function refreshTaskRun(request: ServiceRequest, context: BackgroundActivityContext): Promise<CanonicalRefreshOutcome> {
  const { projectId } = context
  const knownRunId = optionalId(context.runId)
  const taskId = context.targetType === 'task' ? optionalId(context.targetId) : null
  let answer: unknown
  if (taskId) answer = await request(servicePath`/projects/${projectId}/tasks/${taskId}/task-execution`)
  else if (knownRunId) answer = await request(servicePath`/task-executions/${knownRunId}`)
  else return failed
  const run = isRecord(answer) ? answer.run : undefined
  if (!isRecord(run)) return entryEnded
  const runId = runIdOf(run, knownRunId)
  if (!runId) return failed
  const eventsPath = taskId
    ? servicePath`/projects/${projectId}/tasks/${taskId}/task-execution/${runId}/events`
    : servicePath`/task-executions/${runId}/events`
  await request(eventsPath, { query: { beforeSequence: newestEventsSequence, limit: eventPageLimit } })
  return taskRunHasEnded(run) ? entryEnded : fresh
}

/** Reads what the service knows of a followed context; a failed request rejects. */
export function readCanonicalContext(request: ServiceRequest, context: BackgroundActivityContext): Promise<CanonicalRefreshOutcome> {
  switch (context.kind) {
    case 'research': return refreshConversation(request, context)
    case 'roadmap': return refreshRoadmap(request, context)
    case 'task-execution': return refreshTaskRun(request, context)
  }
}
