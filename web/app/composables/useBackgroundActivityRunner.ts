import { effectScope, watch, type EffectScope } from 'vue'
import { isDesktopShell, listen, type UnlistenFn } from '../../shell/bridge'
import { onNotificationAction } from '../../shell/notification'
import { useBackgroundActivityStore } from '../stores/background-activity'
import { optionalId, parseBackgroundHint, type BackgroundActivityContext } from '../utils/activity/background-context'
import { sessionNavigationOf, sessionNavigationPath, type SessionNavigation } from '../utils/activity/session-navigation'
import { serviceApi } from '../utils/service-api'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { startBackgroundNotificationSync } from './useBackgroundNotificationSync'
import { useServiceAuth } from './useServiceAuth'
import { useServiceEventStream } from './useServiceEventStream'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

export const pageLifeRefreshIntervalMs = 750

/** What the runner needs of the page it runs in. */
export interface BackgroundActivityRunnerHost {
  setCurrentProject(projectId: string | null): void
}

interface RunningState {
  scope: EffectScope
  removals: Array<() => void>
  stopped: boolean
}

let running: RunningState | null = null

function isDocumentVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState === 'visible'
}

function reconnectedProfile(payload: unknown): { profileId: string, teamId?: string | null } | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null
  const record = payload as Record<string, unknown>
  const profileId = optionalId(record.profileId)
  if (!profileId) return null
  return 'teamId' in record ? { profileId, teamId: optionalId(record.teamId) } : { profileId }
}

/** Keeps followed background work current while the window lives; started and stopped by the root component. */
export function useBackgroundActivityRunner() {
  const store = useBackgroundActivityStore()
  const registry = useServiceProfileRegistry()
  const auth = useServiceAuth()

  async function openSession(navigation: SessionNavigation, host: BackgroundActivityRunnerHost): Promise<void> {
    try {
      const exists = registry.profiles.value.some(profile => profile.id === navigation.profileId)
      if (exists && registry.activeProfile.value?.id !== navigation.profileId) await auth.activateServiceProfile(navigation.profileId)
      host.setCurrentProject(navigation.projectId)
      await serviceApi().navigate(sessionNavigationPath(navigation))
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'open_notification_session' })
    }
  }

  function watchPageLife(state: RunningState): void {
    let lastRefreshAt = Number.NEGATIVE_INFINITY
    const onPageLife = () => {
      if (!isDocumentVisible()) return
      const now = Date.now()
      if (now - lastRefreshAt < pageLifeRefreshIntervalMs) return
      lastRefreshAt = now
      store.refreshAll(store.invalidateAll())
    }
    const onVisibility = () => {
      if (document.visibilityState === 'visible') onPageLife()
    }
    window.addEventListener('focus', onPageLife)
    window.addEventListener('online', onPageLife)
    document.addEventListener('visibilitychange', onVisibility)
    state.removals.push(() => {
      window.removeEventListener('focus', onPageLife)
      window.removeEventListener('online', onPageLife)
      document.removeEventListener('visibilitychange', onVisibility)
    })
  }

  async function listenToDesktop(state: RunningState, host: BackgroundActivityRunnerHost): Promise<void> {
    const keep = (remove: UnlistenFn) => {
      if (state.stopped) remove()
      else state.removals.push(remove)
    }
    try {
      keep(await listen('background-service-event-hint', (event) => {
        const hint = parseBackgroundHint(event.payload)
        if (hint) store.refreshAll(store.invalidateFromHint(hint))
      }))
      keep(await listen('background-service-stream-reconnected', (event) => {
        const target = reconnectedProfile(event.payload)
        if (target) store.refreshAll(store.invalidateProfile(target.profileId, target.teamId))
      }))
      const registration = await onNotificationAction((action) => {
        const navigation = sessionNavigationOf(action)
        if (navigation) void openSession(navigation, host)
      })
      keep(registration.unregister)
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'background_activity_listen' })
    }
    if (!state.stopped) keep(startBackgroundNotificationSync())
  }

  function start(host: BackgroundActivityRunnerHost): void {
    if (running) return
    const state: RunningState = { scope: effectScope(true), removals: [], stopped: false }
    running = state
    state.scope.run(() => {
      const channel = useServiceEventStream()
      watch(() => channel.reconnectGeneration.value, (next, previous) => {
        const profileId = registry.activeProfile.value?.id
        if (next > previous && profileId) store.refreshAll(store.invalidateProfile(profileId))
      })
      watch(() => registry.profiles.value.map(profile => profile.id), (ids, previousIds) => {
        for (const id of previousIds) if (!ids.includes(id)) store.clearProfile(id)
      })
    })
    watchPageLife(state)
    if (isDesktopShell()) void listenToDesktop(state, host)
  }

  function stop(): void {
    const state = running
    if (!state) return
    running = null
    state.stopped = true
    state.scope.stop()
    state.removals.splice(0).forEach(remove => remove())
  }

  function refreshCanonicalContext(context: BackgroundActivityContext): Promise<boolean> {
    return store.refreshCanonicalContext(context)
  }

  return { start, stop, refreshCanonicalContext }
}
