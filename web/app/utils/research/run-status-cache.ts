import { isRecord } from './types'

// The short-lived record, in session storage, that a run was going on in a thread, so a reopened
// panel shows the run at once instead of waiting for its next event.

export const runStatusCacheLifetimeMs = 60_000
export const defaultAgentStatusMessage = 'Research agent is working'

export interface CachedRunStatus {
  status: 'execution'
  message: string
  updatedAt: number
  executionId?: string
}

export function runStatusCacheKey(projectId: string | null | undefined, sessionId: string | null | undefined): string {
  return `project-research-run-status:${encodeURIComponent(projectId || 'draft')}:${encodeURIComponent(sessionId || 'new')}`
}

/** The entry when it is valid at `now`, else null (and the caller removes it). */
export function validCachedRunStatus(value: unknown, now: number): CachedRunStatus | null {
  if (!isRecord(value) || value.status !== 'execution') return null
  const message = value.message === undefined ? defaultAgentStatusMessage : value.message
  if (typeof message !== 'string') return null
  const { updatedAt } = value
  if (typeof updatedAt !== 'number' || !Number.isFinite(updatedAt)) return null
  if (updatedAt > now || now - updatedAt > runStatusCacheLifetimeMs) return null
  const entry: CachedRunStatus = { status: 'execution', message, updatedAt }
  if (typeof value.executionId === 'string') entry.executionId = value.executionId
  return entry
}
