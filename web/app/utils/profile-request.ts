import { profileRetryStatuses, createServiceRequest, type ServiceRequest, type ServiceRequestOptions, type Transport } from './service-request'
import type { ServiceProfile } from './service-profile'

type ProfileAddress = Pick<ServiceProfile, 'id' | 'endpoint' | 'activeTeamId'>

/** Requests bound to one profile, with its token read at call time; no stale or session handling. */
export function profileBoundRequest(transport: Transport, profile: ProfileAddress, token: () => string | null): ServiceRequest {
  return createServiceRequest(
    transport,
    () => ({ profileId: profile.id, endpoint: profile.endpoint, token: token() || null, teamId: profile.activeTeamId || null }),
    profileRetryStatuses,
  )
}

/** One request to a profile that need not be active, with an explicit token. */
export function profileRequest<T = unknown>(
  transport: Transport, profile: ProfileAddress, token: string | null, path: string, options?: ServiceRequestOptions,
): Promise<T> {
  return profileBoundRequest(transport, profile, () => token)<T>(path, options)
}
