import { ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { isRecord } from '../../utils/research/types'

// What a project thread has used so far: read when the panel opens a thread or the channel comes
// back to it, replaced by the live `usage-updated` counts whose version is newer than the last.

export interface UsageSummary {
  totalTokens: number
  costUsd: number | null
  costSource?: string | null
  costPartial?: boolean
}

export interface UsageUpdatedEvent {
  kind?: unknown
  projectId?: unknown
  version?: unknown
  sessions?: unknown
}

export interface SessionUsageOptions {
  sessionId: MaybeRefOrGetter<string | null | undefined>
  projectId: MaybeRefOrGetter<string | null | undefined>
  open: MaybeRefOrGetter<boolean>
  connected: MaybeRefOrGetter<boolean>
  profileId: MaybeRefOrGetter<string | null | undefined>
  fetchSummary(projectId: string, sessionId: string): Promise<unknown>
  onEvent(handler: (event: UsageUpdatedEvent) => void): void
}

const sharedRequests = new Map<string, Promise<unknown>>()

function sharedRequest(key: string, start: () => Promise<unknown>): Promise<unknown> {
  const running = sharedRequests.get(key)
  if (running) return running
  const request = start().finally(() => sharedRequests.delete(key))
  sharedRequests.set(key, request)
  return request
}

export function toUsageSummary(value: unknown): UsageSummary | null {
  if (!isRecord(value) || typeof value.totalTokens !== 'number') return null
  return {
    totalTokens: value.totalTokens,
    costUsd: typeof value.costUsd === 'number' ? value.costUsd : null,
    costSource: typeof value.costSource === 'string' ? value.costSource : null,
    costPartial: value.costPartial === true,
  }
}

function sessionEntry(sessions: unknown, sessionId: string): unknown {
  if (Array.isArray(sessions)) return sessions.find(entry => isRecord(entry) && entry.sessionId === sessionId)
  return isRecord(sessions) ? sessions[sessionId] : undefined
}

export function useSessionUsage(options: SessionUsageOptions) {
  const sessionUsage = shallowRef<UsageSummary | null>(null)
  const lastVersion = ref(0)
  let requestGeneration = 0
  let previousConnectSession: string | null = null

  const sessionId = () => toValue(options.sessionId) || null
  const projectId = () => toValue(options.projectId) || null

  async function loadSessionUsage(): Promise<void> {
    const session = sessionId()
    const project = projectId()
    if (!session || !project) return
    requestGeneration += 1
    const generation = requestGeneration
    const key = [toValue(options.profileId) ?? '', project, session].join('\u0000')
    try {
      const answer = await sharedRequest(key, () => options.fetchSummary(project, session))
      if (generation === requestGeneration && sessionId() === session) sessionUsage.value = toUsageSummary(answer)
    } catch {
      if (generation === requestGeneration && sessionId() === session) sessionUsage.value = null
    }
  }

  watch(() => [toValue(options.open), sessionId(), projectId()] as const, ([open, session], previous) => {
    if (session !== previous?.[1]) {
      lastVersion.value = 0
      sessionUsage.value = null
      requestGeneration += 1
    }
    if (open && session && (!previous || session !== previous[1] || open !== previous[0])) void loadSessionUsage()
  }, { immediate: true })

  watch(() => toValue(options.connected), (connected) => {
    if (!connected) return
    const session = sessionId()
    if (session && session === previousConnectSession && toValue(options.open)) void loadSessionUsage()
    previousConnectSession = session
  }, { immediate: true })

  options.onEvent((event) => {
    if (event.kind !== 'usage-updated' || event.projectId !== projectId()) return
    const version = typeof event.version === 'number' ? event.version : Number.NaN
    if (!(version > lastVersion.value)) return
    lastVersion.value = version
    requestGeneration += 1
    const session = sessionId()
    const entry = session ? toUsageSummary(sessionEntry(event.sessions, session)) : null
    if (entry) sessionUsage.value = entry
  })

  return { sessionUsage, loadSessionUsage, lastVersion }
}
