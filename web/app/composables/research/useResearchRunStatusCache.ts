import { toValue, type MaybeRefOrGetter } from 'vue'
import {
  defaultAgentStatusMessage, runStatusCacheKey, validCachedRunStatus, type CachedRunStatus,
} from '../../utils/research/run-status-cache'

// The run-state record of one thread in session storage; anything unreadable or stale is removed.

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.sessionStorage
  } catch {
    return undefined
  }
}

export function useResearchRunStatusCache(
  projectId: MaybeRefOrGetter<string | null | undefined>,
  sessionId: MaybeRefOrGetter<string | null | undefined>,
  now: () => number = Date.now,
) {
  const key = () => runStatusCacheKey(toValue(projectId), toValue(sessionId))

  function remove(entryKey: string): void {
    try {
      storage()?.removeItem(entryKey)
    } catch {
      // Storage that cannot be written holds nothing to clear.
    }
  }

  function clear(): void {
    remove(key())
  }

  /** The record of the thread shown now, still the same record after the panel moves to another thread. */
  function ofCurrentThread() {
    const entryKey = key()
    return { clear: () => remove(entryKey) }
  }

  function restore(): CachedRunStatus | null {
    let text: string | null | undefined
    try {
      text = storage()?.getItem(key())
    } catch {
      return null
    }
    if (text === null || text === undefined) return null
    let value: unknown
    try {
      value = JSON.parse(text)
    } catch {
      value = undefined
    }
    const entry = validCachedRunStatus(value, now())
    if (!entry) clear()
    return entry
  }

  function save(message: string | null | undefined, executionId?: string | null): void {
    const entry: CachedRunStatus = { status: 'execution', message: message || defaultAgentStatusMessage, updatedAt: now() }
    if (executionId) entry.executionId = executionId
    try {
      storage()?.setItem(key(), JSON.stringify(entry))
    } catch {
      // Without session storage a reopened panel waits for the run's next event.
    }
  }

  return { restore, save, clear, ofCurrentThread }
}
