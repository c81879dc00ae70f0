// The rail's list of a project's conversations: which are targets (they started a roadmap run),
// which need the user, the order, how many rows show, and the short age of each row.

import type { ActivitySnapshot } from './activity/activity-snapshot'

export const recentConversationRows = 8

export interface ConversationSessionInput {
  id: string
  title?: unknown
  lastUpdated?: unknown
  metadata?: Record<string, unknown>
}

export interface ConversationRow {
  id: string
  title: string
  /** Milliseconds of the last update; 0 when the service gave none. */
  updatedAt: number
  target: boolean
  needsUser: boolean
}

export interface ConversationGroups {
  targets: ConversationRow[]
  brainstorms: ConversationRow[]
}

interface TargetRun {
  updatedAt: number
  needsUser: boolean
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value as Record<string, unknown> : {}
}

function timeOf(value: unknown): number {
  const parsed = typeof value === 'string' ? Date.parse(value) : Number.NaN
  return Number.isNaN(parsed) ? 0 : parsed
}

/** The newest roadmap run of each origin session of the project, from the activity snapshot. */
export function targetRunsOf(snapshot: ActivitySnapshot | null | undefined, projectId: string): Map<string, TargetRun> {
  const runs = new Map<string, TargetRun>()
  const project = snapshot?.projects.find(candidate => candidate.projectId === projectId)
  for (const entry of project?.roadmaps ?? []) {
    const roadmap = record(entry)
    const origin = roadmap.originSessionId
    if (typeof origin !== 'string' || origin === '') continue
    const updatedAt = timeOf(roadmap.updatedAt ?? roadmap.completedAt)
    const known = runs.get(origin)
    if (known && known.updatedAt > updatedAt) continue
    runs.set(origin, { updatedAt, needsUser: roadmap.state === 'waiting' && roadmap.waitingReason !== 'paused' })
  }
  return runs
}

function byNewest(a: ConversationRow, b: ConversationRow): number {
  return b.updatedAt - a.updatedAt
}

/** The rows of the list: no task-execution sessions; targets and brainstorms, each newest first. */
export function conversationGroups(sessions: readonly ConversationSessionInput[], targets: Map<string, TargetRun>): ConversationGroups {
  const groups: ConversationGroups = { targets: [], brainstorms: [] }
  for (const session of sessions) {
    if (session.metadata?.source === 'task-execution') continue
    const run = targets.get(session.id)
    const row: ConversationRow = {
      id: session.id,
      title: typeof session.title === 'string' ? session.title.trim() : '',
      updatedAt: timeOf(session.lastUpdated),
      target: !!run,
      needsUser: run?.needsUser ?? false,
    }
    ;(run ? groups.targets : groups.brainstorms).push(row)
  }
  groups.targets.sort(byNewest)
  groups.brainstorms.sort(byNewest)
  return groups
}

/** The rows on screen: every row when all are shown, else at most eight, targets first. */
export function visibleGroups(groups: ConversationGroups, showAll: boolean): ConversationGroups {
  if (showAll) return groups
  const targets = groups.targets.slice(0, recentConversationRows)
  return { targets, brainstorms: groups.brainstorms.slice(0, recentConversationRows - targets.length) }
}

export function conversationCount(groups: ConversationGroups): number {
  return groups.targets.length + groups.brainstorms.length
}

/** A row's age: "now" under a minute, minutes under an hour, hours (rounded) under a day, else days. */
export function conversationAge(updatedAt: number, now: number): { key: string, count: number } {
  const minutes = Math.max(0, (now - updatedAt) / 60_000)
  if (minutes < 1) return { key: 'layout.conversations.ageNow', count: 0 }
  if (minutes < 60) return { key: 'layout.conversations.ageMinutes', count: Math.floor(minutes) }
  const hours = minutes / 60
  if (hours < 24) return { key: 'layout.conversations.ageHours', count: Math.max(1, Math.round(hours)) }
  return { key: 'layout.conversations.ageDays', count: Math.round(hours / 24) }
}

export interface MessageEventData {
  sessionId?: unknown
  timestamp?: unknown
  operation?: unknown
}

export type MessageEventOutcome = 'ignored' | 'moved' | 'unknown-session'

/**
 * Applies a realtime `message` event to the rows: a known session moves its last update forward
 * (when newer) and the rows are sorted again; an unknown session asks for a reload. Deletions and
 * events without a session or a time are ignored.
 */
export function applyMessageEvent(sessions: ConversationSessionInput[], data: MessageEventData): MessageEventOutcome {
  if (typeof data.sessionId !== 'string' || !data.sessionId || data.operation === 'delete' || data.operation === 'deleted') return 'ignored'
  const time = timeOf(data.timestamp)
  if (!time) return 'ignored'
  const session = sessions.find(candidate => candidate.id === data.sessionId)
  if (!session) return 'unknown-session'
  if (time <= timeOf(session.lastUpdated)) return 'ignored'
  session.lastUpdated = new Date(time).toISOString()
  sessions.sort((a, b) => timeOf(b.lastUpdated) - timeOf(a.lastUpdated))
  return 'moved'
}
