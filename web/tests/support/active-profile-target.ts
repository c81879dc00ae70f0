import { useServiceAuth } from '../../app/composables/useServiceAuth'
import type { RequestTarget } from '../../app/utils/service-request'

/** Where the window's requests go, as the interface's own API plugin reckons it: the active profile's endpoint, session and team. */
export function activeProfileTarget(): RequestTarget | null {
  const context = useServiceAuth().profileContexts.activeContext.value
  return context ? { profileId: context.profileId, endpoint: context.endpoint, token: context.token, teamId: context.activeTeamId } : null
}
