import type { ServiceProfile } from './service-profile'

export type AuthorizationState =
  | 'checking' | 'approved' | 'welcome' | 'session-expired' | 'identity-unavailable' | 'connection-unavailable' | 'credential-unavailable'

export interface ServiceTeam {
  id: string
  name: string
  [field: string]: unknown
}

/** The session of one service profile, kept per profile id in `service-profile-contexts`. */
export interface ServiceProfileContext {
  profileId: string
  endpoint: string
  token: string | null
  user: { id: string, [field: string]: unknown } | null
  teams: ServiceTeam[]
  activeTeamId: string | null
  hydrated: boolean
  authorizationState: AuthorizationState
  loading: boolean
  error: string | null
}

/** States in which a profile may be read in the background. */
export const usableAuthorizationStates: ReadonlySet<AuthorizationState> = new Set(['approved', 'identity-unavailable'])

export const connectionUnavailableText = 'Unable to connect to the service. Try again when it is reachable.'

export function newProfileContext(profile: Pick<ServiceProfile, 'id' | 'endpoint' | 'activeTeamId'>): ServiceProfileContext {
  return {
    profileId: profile.id,
    endpoint: profile.endpoint,
    token: null,
    user: null,
    teams: [],
    activeTeamId: profile.activeTeamId,
    hydrated: false,
    authorizationState: 'checking',
    loading: false,
    error: null,
  }
}

/** The state a service error code leads to. */
export function authorizationStateForCode(code: string | undefined): AuthorizationState {
  switch (code) {
    case 'identity_invalid':
    case 'service_session_invalid':
    case 'service_session_expired':
    case 'service_session_revoked':
      return 'session-expired'
    case 'identity_unavailable':
    case 'identity_provider_unavailable':
      return 'identity-unavailable'
    default:
      return 'welcome'
  }
}

/** The text shown for a state reached through an error code, or null when it needs none. */
export function authorizationStateText(state: AuthorizationState, code: string | undefined): string | null {
  switch (state) {
    case 'welcome':
      return code ? `Sign-in could not be completed (error: ${code}). Try again or contact your team owner.` : null
    case 'identity-unavailable':
      return 'The account provider is temporarily unavailable. Try again when it is reachable.'
    case 'session-expired':
      return 'Your session has expired or is no longer valid. Sign in again to continue.'
    case 'credential-unavailable':
      return 'The local credential file is unavailable. Check app data access or sign in again.'
    case 'connection-unavailable':
      return connectionUnavailableText
    default:
      return null
  }
}
