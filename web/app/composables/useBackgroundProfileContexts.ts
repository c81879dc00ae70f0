import { usableAuthorizationStates, type ServiceProfileContext } from '../utils/service-profile-context'
import { useServiceAuth } from './useServiceAuth'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

// One restore per profile at a time, however many background readers ask for it.
const restoresRunning = new Map<string, Promise<ServiceProfileContext | null>>()

/** The sign-in contexts of every profile as background readers see them. */
export function useBackgroundProfileContexts() {
  const auth = useServiceAuth()
  const registry = useServiceProfileRegistry()

  function contextOf(profileId: string): ServiceProfileContext | null {
    const profile = registry.profiles.value.find(candidate => candidate.id === profileId)
    return profile ? auth.profileContexts.contextForProfile(profile) : null
  }

  async function restore(profileId: string): Promise<ServiceProfileContext | null> {
    if (registry.activeProfile.value?.id === profileId) await auth.restore()
    else await auth.restoreServiceProfileContext(profileId)
    return contextOf(profileId)
  }

  /** The profile's context, restored first when it is not hydrated; null for an unknown profile. */
  function restoredContext(profileId: string): Promise<ServiceProfileContext | null> {
    const context = contextOf(profileId)
    if (!context || context.hydrated) return Promise.resolve(context)
    const running = restoresRunning.get(profileId)
    if (running) return running
    const restoring = restore(profileId).finally(() => restoresRunning.delete(profileId))
    restoresRunning.set(profileId, restoring)
    return restoring
  }

  return { restoredContext }
}

/** Whether a context holds a session that background work may use. */
export function isUsable(context: ServiceProfileContext | null): context is ServiceProfileContext {
  return !!context?.token && usableAuthorizationStates.has(context.authorizationState)
}
