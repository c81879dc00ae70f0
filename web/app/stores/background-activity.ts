import { defineStore } from 'pinia'
import { ref } from 'vue'
import { isUsable, useBackgroundProfileContexts } from '../composables/useBackgroundProfileContexts'
import { useServiceAuth } from '../composables/useServiceAuth'
import {
  backgroundActivityKey, hintMatches, optionalId,
  type BackgroundActivityContext, type BackgroundActivityEntry, type BackgroundHint,
} from '../utils/activity/background-context'
import { readCanonicalContext, type CanonicalRefreshOutcome } from '../utils/activity/canonical-refresh'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

/** Brings a followed context up to date; answers false when it could not. */
export type BackgroundRefreshCallback = (context: BackgroundActivityContext) => boolean | Promise<boolean>

function copyOf(context: BackgroundActivityContext): BackgroundActivityContext {
  return {
    profileId: context.profileId,
    teamId: optionalId(context.teamId),
    projectId: context.projectId,
    kind: context.kind,
    sessionId: optionalId(context.sessionId),
    runId: optionalId(context.runId),
    targetType: optionalId(context.targetType),
    targetId: optionalId(context.targetId),
  }
}

export const useBackgroundActivityStore = defineStore('background-activity', () => {
  const entries = ref<Record<string, BackgroundActivityEntry>>({})
  const callbacks = new Map<string, Set<BackgroundRefreshCallback>>()
  const refreshing = new Map<string, Promise<void>>()
  const auth = useServiceAuth()
  const profileContexts = useBackgroundProfileContexts()

  function entryFor(context: BackgroundActivityContext): BackgroundActivityEntry | undefined {
    return entries.value[backgroundActivityKey(context)]
  }

  function track(context: BackgroundActivityContext): BackgroundActivityEntry {
    const key = backgroundActivityKey(context)
    entries.value[key] ??= { key, context: copyOf(context), revision: 1, stale: true }
    return entries.value[key]!
  }

  function removeWhere(test: (context: BackgroundActivityContext) => boolean): void {
    for (const [key, entry] of Object.entries(entries.value)) {
      if (test(entry.context)) delete entries.value[key]
    }
  }

  function remove(context: BackgroundActivityContext): void {
    delete entries.value[backgroundActivityKey(context)]
  }

  function removeSession(profileId: string, projectId: string, sessionId: string): void {
    removeWhere(context => context.profileId === profileId && context.projectId === projectId && context.sessionId === sessionId)
  }

  function removeRun(profileId: string, projectId: string, runId: string): void {
    removeWhere(context => context.profileId === profileId && context.projectId === projectId && context.runId === runId)
  }

  /** Raises the revision of every entry that passes the test and marks it stale; answers their keys. */
  function invalidateWhere(test: (context: BackgroundActivityContext) => boolean): string[] {
    const touched: string[] = []
    for (const entry of Object.values(entries.value)) {
      if (!test(entry.context)) continue
      entry.revision += 1
      entry.stale = true
      touched.push(entry.key)
    }
    return touched
  }

  function invalidateFromHint(hint: BackgroundHint): string[] {
    return invalidateWhere(context => hintMatches(context, hint))
  }

  /** Every entry of a profile; with a team given (null = no team) only the entries of that team. */
  function invalidateProfile(profileId: string, teamId?: string | null): string[] {
    return invalidateWhere(context => context.profileId === profileId && (teamId === undefined || optionalId(teamId) === optionalId(context.teamId)))
  }

  function invalidateAll(): string[] {
    return invalidateWhere(() => true)
  }

  function markFresh(key: string, revision: number): void {
    const entry = entries.value[key]
    if (entry && entry.revision === revision) entry.stale = false
  }

  function clearProfile(profileId: string): void {
    removeWhere(context => context.profileId === profileId)
    for (const key of [...callbacks.keys()]) {
      if (JSON.parse(key)[0] === profileId) callbacks.delete(key)
    }
  }

  function register(context: BackgroundActivityContext, callback: BackgroundRefreshCallback): () => void {
    const key = track(context).key
    const registered = callbacks.get(key) ?? new Set()
    registered.add(callback)
    callbacks.set(key, registered)
    return () => {
      registered.delete(callback)
      if (registered.size === 0 && callbacks.get(key) === registered) callbacks.delete(key)
    }
  }

  function apply(context: BackgroundActivityContext, outcome: CanonicalRefreshOutcome): boolean {
    if (outcome.kind === 'failed') return false
    if (outcome.kind === 'ended') {
      remove(context)
      if (outcome.scope === 'session') removeSession(context.profileId, context.projectId, outcome.sessionId)
      if (outcome.scope === 'run') removeRun(context.profileId, context.projectId, outcome.runId)
    }
    return true
  }

  /** Reads a context straight from its service; false when the profile cannot be read as the entry's team. */
  async function refreshCanonicalContext(context: BackgroundActivityContext): Promise<boolean> {
    const profileContext = await profileContexts.restoredContext(context.profileId)
    if (!isUsable(profileContext)) return false
    if (optionalId(profileContext.activeTeamId) !== optionalId(context.teamId)) return false
    return apply(context, await readCanonicalContext(auth.apiForProfile(context.profileId), context))
  }

  async function runCallback(callback: BackgroundRefreshCallback, context: BackgroundActivityContext): Promise<boolean> {
    try {
      return (await callback(context)) !== false
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'background_activity_refresh', projectId: context.projectId })
      return false
    }
  }

  async function refreshOnce(context: BackgroundActivityContext, key: string): Promise<boolean> {
    const registered = [...(callbacks.get(key) ?? [])]
    if (registered.length > 0) {
      const results = await Promise.all(registered.map(callback => runCallback(callback, context)))
      if (results.every(Boolean)) return true
    }
    return refreshCanonicalContext(context)
  }

  async function refreshWhileStale(key: string): Promise<void> {
    for (let entry = entries.value[key]; entry?.stale; entry = entries.value[key]) {
      const revision = entry.revision
      let refreshed = false
      try {
        refreshed = await refreshOnce(entry.context, key)
      } catch (error) {
        reportUiDiagnostic('browser', error, { operation: 'background_activity_refresh', projectId: entry.context.projectId })
      }
      if (!refreshed) return
      markFresh(key, revision)
    }
  }

  /** Refreshes an entry until it is fresh or a refresh fails; one refresh per entry at a time. */
  async function refresh(key: string): Promise<void> {
    const running = refreshing.get(key)
    if (running) {
      await running
      if (entries.value[key]?.stale) await refresh(key)
      return
    }
    const work = refreshWhileStale(key).finally(() => refreshing.delete(key))
    refreshing.set(key, work)
    await work
  }

  function refreshAll(keys: string[]): void {
    for (const key of keys) void refresh(key)
  }

  return {
    entries, track, remove, removeSession, removeRun, entryFor, invalidateFromHint, invalidateProfile, invalidateAll,
    markFresh, clearProfile, register, refresh, refreshAll, refreshCanonicalContext,
  }
})

/** Follows a context in the background with the page's own refresh; answers the function that stops it. */
export function followBackgroundActivity(context: BackgroundActivityContext, refresh: BackgroundRefreshCallback): () => void {
  return useBackgroundActivityStore().register(context, refresh)
}
