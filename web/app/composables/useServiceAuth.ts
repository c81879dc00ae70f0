import { computed } from 'vue'
import { invoke, isDesktopShell, rejectionSentence } from '../../shell/bridge'
import { deleteSession, legacySessionCredential, readSession, writeSession } from '../../shell/credentials'
import { serviceTransport } from '../../shell/http'
import { disposeServiceProfile, profileContextsKey, profileStoreState } from '../utils/profile-disposal'
import { profileBoundRequest } from '../utils/profile-request'
import { safeReturnPath } from '../utils/return-path'
import { servicePath } from '../utils/service-address'
import { serviceApi, serviceApiBase } from '../utils/service-api'
import { serviceErrorCode, sessionErrorCodes } from '../utils/service-errors'
import { localServiceProfileId, type ServiceProfile } from '../utils/service-profile'
import {
  authorizationStateForCode, authorizationStateText, connectionUnavailableText, newProfileContext,
  type AuthorizationState, type ServiceProfileContext, type ServiceTeam,
} from '../utils/service-profile-context'
import type { ServiceRequest } from '../utils/service-request'
import { invitationFailureText, pendingInvitationKey } from '../utils/team-invitation'
import { teamOperations } from '../utils/team-operations'
import { sharedState } from '../utils/shared-state'
import { forgetSessionEnded, rememberSessionEnded, sessionEndedBefore } from '../utils/session-ended'
import { runSignOutSteps } from '../utils/sign-out'
import {
  deleteSignInTransaction, readSignInTransaction, signInTransactionLifetimeMs, writeSignInTransaction,
} from '../utils/sign-in-transaction'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

/** A sign-in address the system browser could not be started for: the user opens it by hand. */
export interface ManualSignIn {
  address: string
  /** The opener's sentence. */
  reason: string
}

export const signInPollLimit = 300
export const signInPollIntervalMs = 2000

const retiredStorageKeys = ['offline-access-token', 'laravel-access-token', 'laravel-refresh-token', 'token', 'user', 'teams']
const retiredBrowserSessionKeys = ['service-session-token', 'service-base-url']
const signInProfileChanged = 'The selected service changed during sign-in. Start login again.'
const credentialUnavailableText = 'The local credential file is unavailable. Check app data access or sign in again.'

interface SessionRecord {
  user: ServiceProfileContext['user']
  teams: ServiceTeam[]
  service_token?: string
}

const restoresRunning = new Map<string, Promise<void>>()

function errorData(error: unknown): Record<string, unknown> {
  const data = (error as { data?: unknown } | null)?.data
  return typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {}
}

function failureCode(error: unknown): string | undefined {
  const data = errorData(error)
  return serviceErrorCode(data) ?? (typeof data.error === 'string' ? data.error : undefined)
}

function failureText(error: unknown, fallback: string): string {
  const message = errorData(error).message
  if (typeof message === 'string' && message) return message
  if (error instanceof Error && error.message) return error.message
  return fallback
}

function removeStorage(storage: () => Storage, keys: string[]): void {
  try {
    for (const key of keys) storage().removeItem(key)
  } catch {
    // Storage that cannot be written holds nothing to remove.
  }
}

function wait(ms: number): Promise<void> {
  return new Promise(resolve => setTimeout(resolve, ms))
}

export function useServiceAuth() {
  const apiBase = serviceApiBase()
  const registry = useServiceProfileRegistry()
  const contexts = sharedState<Record<string, ServiceProfileContext>>(profileContextsKey, () => ({}))
  const manualSignIn = sharedState<ManualSignIn | null>('manual-sign-in', () => null)

  function contextForProfile(profile: ServiceProfile): ServiceProfileContext {
    const existing = contexts.value[profile.id]
    if (!existing || existing.endpoint !== profile.endpoint) {
      contexts.value[profile.id] = newProfileContext(profile)
    }
    return contexts.value[profile.id]!
  }

  const activeContext = computed(() => {
    const profile = registry.activeProfile.value
    return profile ? contextForProfile(profile) : undefined
  })

  function requireContext(): ServiceProfileContext {
    const context = activeContext.value
    if (!context) throw new Error('No service profile is selected')
    return context
  }

  function field<K extends keyof ServiceProfileContext>(key: K) {
    return computed<ServiceProfileContext[K]>({
      get: () => requireContext()[key],
      set: value => { requireContext()[key] = value },
    })
  }

  const token = field('token')
  const serviceBaseUrl = field('endpoint')
  const user = field('user')
  const teams = field('teams')
  const activeTeamId = field('activeTeamId')
  const authorizationState = field('authorizationState')
  const loading = field('loading')
  const error = field('error')
  const activeTeam = computed(() => activeContext.value?.teams.find(team => team.id === activeContext.value?.activeTeamId) ?? null)
  const isAuthenticated = computed(() => {
    const context = activeContext.value
    return !!context?.token && ['approved', 'identity-unavailable', 'connection-unavailable'].includes(context.authorizationState)
  })

  function save(context: ServiceProfileContext): void {
    removeStorage(() => window.localStorage, retiredStorageKeys)
    try {
      registry.setProfileTeamContext(context.profileId, context.activeTeamId)
    } catch {
      // A profile removed meanwhile keeps nothing.
    }
    if (!isDesktopShell()) {
      const stored = context.token ? writeSession(context.profileId, context.token) : deleteSession(context.profileId)
      void stored.catch(() => {})
      removeStorage(() => window.localStorage, retiredBrowserSessionKeys)
    }
  }

  function applySession(context: ServiceProfileContext, record: SessionRecord): void {
    context.user = record.user ?? null
    context.teams = Array.isArray(record.teams) ? record.teams : []
    if (!context.teams.some(team => team.id === context.activeTeamId)) context.activeTeamId = null
    context.authorizationState = 'approved'
    context.error = null
    forgetSessionEnded(context.profileId)
    save(context)
  }

  /** Without a token: the sign-in page, saying the session ended when the service ended it before. */
  function showSignedOut(context: ServiceProfileContext): void {
    context.authorizationState = sessionEndedBefore(context.profileId) ? 'session-expired' : 'welcome'
    context.error = authorizationStateText(context.authorizationState, undefined)
  }

  function clearSession(context: ServiceProfileContext): void {
    context.token = null
    context.user = null
    context.teams = []
  }

  function endpointForSignIn(): string {
    return registry.isConfigured.value ? (registry.activeProfile.value?.endpoint ?? apiBase) : apiBase
  }

  function apiForProfile(profileId: string): ServiceRequest {
    const profile = registry.profiles.value.find(candidate => candidate.id === profileId)
    if (!profile) throw new Error('Service profile no longer exists')
    return profileBoundRequest(serviceTransport(), profile, () => contextForProfile(profile).token)
  }

  async function refreshContext(): Promise<void> {
    const context = requireContext()
    const record = await serviceApi().api<SessionRecord>('/auth/session', { headers: { Authorization: `Bearer ${context.token}` } })
    applySession(context, record)
  }

  async function readActiveToken(profile: ServiceProfile): Promise<string | null> {
    const stored = await readSession(profile.id)
    if (stored) return stored
    if (isDesktopShell()) {
      if (profile.id !== localServiceProfileId) return null
      const legacy = await legacySessionCredential.read()
      if (!legacy) return null
      await writeSession(profile.id, legacy)
      await legacySessionCredential.delete().catch(() => {})
      return legacy
    }
    const legacy = window.localStorage.getItem('service-session-token')
    if (!legacy) return null
    await writeSession(profile.id, legacy)
    window.localStorage.removeItem('service-session-token')
    return legacy
  }

  async function restoreActive(profile: ServiceProfile, context: ServiceProfileContext): Promise<void> {
    context.hydrated = true
    context.authorizationState = 'checking'
    context.error = null
    context.activeTeamId = profile.activeTeamId
    let problem: string | null = null
    if (isDesktopShell()) {
      try {
        const status = await invoke<{ apiResponding?: boolean }>('service_select_profile', { profileKind: profile.kind, endpoint: profile.endpoint })
        if (status?.apiResponding === false) problem = `The selected service connection (${profile.name}) is not responding.`
      } catch (failure) {
        problem = `Unable to check the selected service connection: ${failureText(failure, String(failure))}`
      }
    }
    context.endpoint = isDesktopShell() || registry.isConfigured.value ? profile.endpoint : apiBase
    if (context.endpoint !== profile.endpoint) {
      // Kept in memory only: a browser without a registry talks to the configured service.
      registry.profiles.value = registry.profiles.value.map(candidate => (candidate.id === profile.id ? { ...candidate, endpoint: apiBase } : candidate))
    }
    try {
      context.token = await readActiveToken(profile)
    } catch {
      context.authorizationState = 'credential-unavailable'
      context.error = credentialUnavailableText
      return
    }
    if (problem) {
      context.authorizationState = 'connection-unavailable'
      context.error = `${problem} Your saved session has not been cleared.`
      return
    }
    if (!context.token) {
      context.user = null
      context.teams = []
      showSignedOut(context)
      save(context)
      return
    }
    try {
      await refreshContext()
    } catch (failure) {
      const code = failureCode(failure)
      const state = authorizationStateForCode(code)
      if (state === 'welcome' && code !== 'unauthorized') {
        context.authorizationState = 'connection-unavailable'
        context.error = connectionUnavailableText
        return
      }
      context.authorizationState = state
      context.error = authorizationStateText(state, code === 'unauthorized' ? undefined : code)
      if (state === 'session-expired') rememberSessionEnded(context.profileId)
      if (state === 'welcome' || state === 'session-expired') {
        if (isDesktopShell()) await deleteSession(context.profileId).catch(() => {})
        clearSession(context)
      }
      save(context)
    }
  }

  async function restore(): Promise<void> {
    registry.hydrateProfiles()
    const profile = registry.activeProfile.value
    if (!profile) return
    const running = restoresRunning.get(profile.id)
    if (running) return running
    const context = contextForProfile(profile)
    if (context.hydrated) return
    const restoring = restoreActive(profile, context).finally(() => restoresRunning.delete(profile.id))
    restoresRunning.set(profile.id, restoring)
    return restoring
  }

  async function restoreServiceProfileContext(profileId: string): Promise<ServiceProfileContext> {
    const profile = registry.profiles.value.find(candidate => candidate.id === profileId)
    if (!profile) throw new Error('Service profile no longer exists')
    const running = restoresRunning.get(profile.id)
    if (running) {
      await running.catch(() => {})
      return contextForProfile(profile)
    }
    const context = contextForProfile(profile)
    const restoring = restoreProfileContext(profile, context).finally(() => restoresRunning.delete(profile.id))
    restoresRunning.set(profile.id, restoring)
    await restoring
    return context
  }

  async function restoreProfileContext(profile: ServiceProfile, context: ServiceProfileContext): Promise<void> {
    context.authorizationState = 'checking'
    context.error = null
    context.activeTeamId = profile.activeTeamId
    try {
      context.token = await readSession(profile.id)
    } catch {
      context.authorizationState = 'credential-unavailable'
      context.error = 'The saved service credential is unavailable. Sign in again to reconnect this profile.'
      context.hydrated = true
      return
    }
    if (!context.token) {
      context.user = null
      context.teams = []
      context.authorizationState = 'welcome'
    } else {
      try {
        const record = await apiForProfile(profile.id)<SessionRecord>('/auth/session')
        context.user = record.user ?? null
        context.teams = Array.isArray(record.teams) ? record.teams : []
        if (!context.teams.some(team => team.id === context.activeTeamId)) context.activeTeamId = null
        context.authorizationState = 'approved'
        forgetSessionEnded(profile.id)
        registry.setProfileTeamContext(profile.id, context.activeTeamId)
      } catch (failure) {
        const code = failureCode(failure)
        const mapped = authorizationStateForCode(code)
        const state: AuthorizationState = mapped === 'welcome' && code !== 'unauthorized' ? 'connection-unavailable' : mapped
        context.authorizationState = state
        context.error = authorizationStateText(state, code === 'unauthorized' ? undefined : code)
          ?? failureText(failure, 'Unable to restore this service profile session')
        if (state === 'session-expired') rememberSessionEnded(profile.id)
        if (state === 'session-expired' || state === 'welcome') {
          clearSession(context)
          await deleteSession(profile.id).catch(() => {})
        }
      }
    }
    context.hydrated = true
  }

  async function completeLogin(flowId?: string): Promise<string> {
    const transaction = await readSignInTransaction()
    if (!transaction) throw new Error('Sign-in request expired. Start login again.')
    if ((flowId && flowId !== transaction.flowId) || Date.now() - transaction.createdAt > signInTransactionLifetimeMs) {
      throw new Error('Sign-in flow is invalid or expired. Start login again.')
    }
    const signingInProfile = (): boolean =>
      !transaction.serviceProfileId || transaction.serviceProfileId === registry.activeProfile.value?.id
    if (!signingInProfile()) throw new Error(signInProfileChanged)
    const context = requireContext()
    // A switch while the flow runs hands the requests to another service: the sign-in ends there.
    const requireSameProfile = (): void => {
      if (!signingInProfile() || registry.activeProfile.value?.id !== context.profileId) throw new Error(signInProfileChanged)
    }
    context.loading = true
    context.error = null
    context.endpoint = endpointForSignIn()
    try {
      let completed = false
      for (let poll = 0; poll < signInPollLimit && !completed; poll++) {
        if (poll > 0) await wait(signInPollIntervalMs)
        requireSameProfile()
        let status: unknown
        try {
          status = (await serviceApi().api<{ status?: string }>(servicePath`/auth/oauth/flow/${transaction.flowId}`)).status
        } catch (failure) {
          requireSameProfile()
          const code = failureCode(failure)
          if (code === 'service_session_invalid' || code === 'service_session_expired') throw failure
          continue
        }
        if (status === 'completed') completed = true
        else if (status === 'failed') throw new Error('The account provider could not complete sign-in.')
      }
      if (!completed) throw new Error('Sign-in timed out. Return to Quorbital and try again.')
      requireSameProfile()
      const record = await serviceApi().api<SessionRecord>('/auth/enroll', { method: 'POST', body: { flow_id: transaction.flowId } })
        .catch((failure: unknown) => { requireSameProfile(); throw failure })
      if (isDesktopShell() && !registry.activeProfile.value) throw new Error('No service profile is selected')
      requireSameProfile()
      context.token = record.service_token ?? null
      if (isDesktopShell() && context.token) await writeSession(context.profileId, context.token)
      applySession(context, record)
      await deleteSignInTransaction()
      return transaction.returnTo
    } catch (failure) {
      const code = failureCode(failure)
      const state = authorizationStateForCode(code)
      context.authorizationState = state
      context.error ??= (code ? authorizationStateText(state, code) : null) ?? failureText(failure, 'Sign-in failed')
      throw failure
    } finally {
      context.loading = false
    }
  }

  async function startLogin(returnPath = '/'): Promise<void> {
    registry.hydrateProfiles()
    const context = requireContext()
    if (context.loading) return
    context.loading = true
    context.error = null
    let signInWindow: Window | null = null
    try {
      if (!isDesktopShell()) {
        signInWindow = window.open('', '_blank')
        if (!signInWindow) throw new Error('Allow the sign-in window to open, then try again.')
        signInWindow.opener = null
      }
      context.endpoint = endpointForSignIn()
      const started = await serviceApi().api<{ flow_id: string, authorization_url: string }>('/auth/oauth/start', { method: 'POST', body: {} })
      const address = safeHttpAddress(started.authorization_url)
      await writeSignInTransaction({
        flowId: started.flow_id,
        returnTo: safeReturnPath(returnPath, window.location.origin, '/'),
        createdAt: Date.now(),
        ...(registry.activeProfile.value ? { serviceProfileId: registry.activeProfile.value.id } : {}),
      })
      if (isDesktopShell()) await openInSystemBrowser(address)
      else signInWindow!.location.href = address
      const returnTo = await completeLogin(started.flow_id)
      signInWindow?.close()
      const pending = takePendingInvitation()
      if (pending) {
        await acceptInvitation(pending.invitationId, pending.token)
        await serviceApi().navigate('/settings/team')
        return
      }
      await serviceApi().navigate(returnTo)
    } catch (failure) {
      signInWindow?.close()
      context.error ??= failureText(failure, 'Unable to start service sign-in')
      throw failure
    } finally {
      manualSignIn.value = null
      context.loading = false
    }
  }

  // When no browser starts, the flow keeps polling: approving the address in any browser completes it.
  async function openInSystemBrowser(address: string): Promise<void> {
    try {
      await invoke('plugin:opener|open_url', { url: address })
    } catch (failure) {
      manualSignIn.value = { address, reason: rejectionSentence(failure, 'The system browser could not be opened.') }
    }
  }

  async function acceptInvitation(invitationId: string, invitationToken: string): Promise<string> {
    const context = requireContext()
    context.error = null
    try {
      const answer = await serviceApi().api<{ data: { team_id: string } }>('/teams/invitations/accept', { method: 'POST', body: { invitationId, token: invitationToken } })
      await refreshContext()
      context.activeTeamId = answer.data.team_id
      save(context)
      return answer.data.team_id
    } catch (failure) {
      context.error = invitationFailureText(failure)
      throw failure
    }
  }

  function setActiveTeam(teamId: string | null): boolean {
    const context = requireContext()
    if (teamId && !context.teams.some(team => team.id === teamId)) return false
    context.activeTeamId = teamId
    save(context)
    return true
  }

  async function handleAuthorizationError(code: string): Promise<AuthorizationState> {
    const context = requireContext()
    const state = authorizationStateForCode(code)
    context.authorizationState = state
    context.error = authorizationStateText(state, code === 'unauthorized' ? undefined : code)
    if (sessionErrorCodes.has(code)) {
      if (state === 'session-expired') rememberSessionEnded(context.profileId)
      clearSession(context)
      context.activeTeamId = null
      if (isDesktopShell()) await deleteSession(context.profileId).catch(() => {})
      save(context)
    }
    return state
  }

  async function logout(): Promise<void> {
    const context = requireContext()
    await serviceApi().api('/auth/session', { method: 'DELETE' }).catch(() => {})
    if (isDesktopShell()) await deleteSession(context.profileId).catch(() => {})
    clearSession(context)
    context.activeTeamId = null
    context.authorizationState = 'welcome'
    context.error = null
    forgetSessionEnded(context.profileId)
    save(context)
    runSignOutSteps()
    await deleteSignInTransaction()
    await serviceApi().navigate('/auth/login')
  }

  async function tellNativeSide(profile: ServiceProfile): Promise<void> {
    if (!isDesktopShell()) return
    if (profile.kind === 'remote') {
      await invoke('service_select_profile', { profileKind: 'remote', endpoint: profile.endpoint })
      return
    }
    const status = await invoke<{ installed?: boolean, running?: boolean, apiResponding?: boolean }>('service_status')
    if (!status?.installed) {
      await invoke('service_install_or_update')
      return
    }
    await invoke('service_select_profile', { profileKind: 'local', endpoint: profile.endpoint })
    if (!status.running || !status.apiResponding) await invoke('service_start')
  }

  function pathAfterSwitch(profile: ServiceProfile, context: ServiceProfileContext, currentPath: string): string | null {
    if (!context.token || context.authorizationState === 'welcome') return '/auth/login'
    if (currentPath.startsWith('/auth/')) return '/'
    // Only the path counts; a query or hash that mentions a project address is carried along.
    const pathLength = currentPath.search(/[?#]/)
    const marker = (pathLength < 0 ? currentPath : currentPath.slice(0, pathLength)).indexOf('/projects/')
    if (marker < 0) return null
    const project = profileStoreState().value['navigation:current-project']?.[profile.id]
    if (typeof project !== 'string' || !project) return '/projects'
    const start = marker + '/projects/'.length
    const idLength = currentPath.slice(start).search(/[/?#]/)
    return currentPath.slice(0, start) + encodeURIComponent(project) + (idLength < 0 ? '' : currentPath.slice(start + idLength))
  }

  async function activateServiceProfile(profileId: string, force = false, replacedProfileId?: string): Promise<boolean> {
    registry.hydrateProfiles()
    if (registry.activeProfile.value?.id === profileId && !force) return false
    const target = registry.profiles.value.find(candidate => candidate.id === profileId)
    if (!target) throw new Error('Service profile no longer exists')
    const previous = registry.activeProfile.value
    let context: ServiceProfileContext
    try {
      await tellNativeSide(target)
      context = await restoreServiceProfileContext(profileId)
      if (['connection-unavailable', 'credential-unavailable', 'session-expired'].includes(context.authorizationState)) {
        throw new Error(context.error || 'This service profile needs attention before it can be activated')
      }
    } catch (failure) {
      // The native side may already follow the target (a start can fail after the selection);
      // it goes back to the profile that stays active.
      if (previous && previous.id !== target.id) await tellNativeSide(previous).catch(() => {})
      throw failure
    }
    if (replacedProfileId) await registry.removeProfile(replacedProfileId)
    registry.selectProfile(profileId)
    const next = pathAfterSwitch(target, context, serviceApi().currentPath())
    if (next !== null) await serviceApi().navigate(next)
    return true
  }

  return {
    token, serviceBaseUrl, user, teams, activeTeamId, authorizationState, loading, error, activeTeam, isAuthenticated,
    manualSignIn: computed(() => manualSignIn.value),
    profileContexts: { contexts, activeContext, contextForProfile, apiForProfile, disposeProfile: disposeServiceProfile },
    apiForProfile, restore, restoreServiceProfileContext, refreshContext, startLogin, completeLogin, acceptInvitation,
    setActiveTeam, handleAuthorizationError, logout, activateServiceProfile,
    ...teamOperations({ api: () => serviceApi().api, activeTeamId: () => activeContext.value?.activeTeamId ?? null, refreshContext }),
  }
}

/** Only web addresses are opened for sign-in: any other scheme would run in the interface's origin. */
function safeHttpAddress(value: unknown): string {
  try {
    const url = new URL(String(value))
    if (url.protocol === 'http:' || url.protocol === 'https:') return url.href
  } catch {
    // Falls through to the refusal.
  }
  throw new Error('Unable to start service sign-in')
}

function takePendingInvitation(): { invitationId: string, token: string } | null {
  try {
    const text = window.sessionStorage.getItem(pendingInvitationKey)
    if (!text) return null
    window.sessionStorage.removeItem(pendingInvitationKey)
    const parsed = JSON.parse(text) as { invitationId?: unknown, token?: unknown }
    return typeof parsed.invitationId === 'string' && typeof parsed.token === 'string' ? { invitationId: parsed.invitationId, token: parsed.token } : null
  } catch {
    return null
  }
}
