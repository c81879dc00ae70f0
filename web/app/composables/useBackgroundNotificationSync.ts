import { watch } from 'vue'
import { invoke } from '../../shell/bridge'
import { createLatestOnlyQueue } from '../utils/activity/latest-only-queue'
import type { ServiceProfileContext } from '../utils/service-profile-context'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { isUsable, useBackgroundProfileContexts } from './useBackgroundProfileContexts'
import { useServiceAuth } from './useServiceAuth'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

/** One signed-in service whose events the native side turns into desktop notifications. */
export interface ServiceStreamContext {
  profileId: string
  endpoint: string
  token: string
  teamId: string | null
  name: string
}

// The native side gets one list at a time, in order; a list queued behind a running sync is
// replaced by any newer one.
const syncQueue = createLatestOnlyQueue()

/**
 * Keeps the native event streams in step with the signed-in profiles (desktop shell only) and
 * answers the function that stops it and sends the empty list.
 */
export function startBackgroundNotificationSync(): () => void {
  const registry = useServiceProfileRegistry()
  const contexts = useServiceAuth().profileContexts.contexts
  const profileContexts = useBackgroundProfileContexts()

  async function streamContextOf(profile: { id: string, name: string, endpoint: string }): Promise<ServiceStreamContext | null> {
    let context: ServiceProfileContext | null
    try {
      context = await profileContexts.restoredContext(profile.id)
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'native_background_notifications_profile_context' })
      return null
    }
    if (!isUsable(context)) return null
    return { profileId: profile.id, endpoint: profile.endpoint, token: context.token!, teamId: context.activeTeamId || null, name: profile.name }
  }

  async function sync(): Promise<void> {
    try {
      registry.hydrateProfiles()
      const streams = await Promise.all(registry.profiles.value.map(streamContextOf))
      await invoke('sync_background_agent_notifications', { contexts: streams.filter(stream => stream !== null) })
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'native_background_notifications' })
    }
  }

  const stopWatch = watch(
    () => JSON.stringify(registry.profiles.value.map((profile) => {
      const context = contexts.value[profile.id]
      return [profile.id, profile.name, profile.endpoint, profile.activeTeamId, context?.token, context?.activeTeamId, context?.hydrated, context?.authorizationState]
    })),
    () => void syncQueue.push(sync),
    { immediate: true },
  )

  return () => {
    stopWatch()
    void syncQueue.push(async () => {
      await invoke('sync_background_agent_notifications', { contexts: [] }).catch((error: unknown) => {
        reportUiDiagnostic('browser', error, { operation: 'native_background_notifications_stop' })
      })
    })
  }
}
