// A window of the interface signed in to the real reference service: a fresh store container per
// test, the profile registry in browser storage and the service client installed, with Node's own
// fetch as the transport (the test page's fetch lists even safelisted headers in its preflights,
// which the service refuses).
import { createPinia, setActivePinia } from 'pinia'
import { fetch as nodeFetch } from 'undici'
import { nextTick } from 'vue'
import { writeSession } from '../../shell/credentials'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { createActiveProfileApi } from '../../app/utils/active-profile-api'
import { installServiceApi } from '../../app/utils/service-api'
import { localServiceProfileId, type ServiceProfile } from '../../app/utils/service-profile'
import { activeProfileTarget } from '../support/active-profile-target'
import type { ReferenceService } from '../support/devservice'

export type { ReferenceService }

export const remoteProfileId = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'
export const thirdProfileId = '8d1c7e20-94f3-4b5a-a6d2-0c3e9b7f1a54'

export interface RealtimeLog {
  connects: Array<{ ticketValid: boolean, accepted: boolean, lastEventId?: string, eventTypes?: string[], socketId?: string, refusal?: string }>
  subscriptions: Array<{ socketId: string, action: 'subscribe' | 'unsubscribe', types: string[] }>
}

export interface TestWindow {
  visited: string[]
  currentPath: string
}

globalThis.fetch = nodeFetch as unknown as typeof fetch

/** Sets up one window whose registry holds `profiles` (the first active) and no session yet. */
export function openWindow(profiles: Array<Pick<ServiceProfile, 'id' | 'name' | 'kind' | 'endpoint'> & Partial<ServiceProfile>>): TestWindow {
  setActivePinia(createPinia())
  const opened: TestWindow = { visited: [], currentPath: '/projects' }
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({ profiles, activeProfileId: profiles[0]!.id }))
  const registry = useServiceProfileRegistry()
  const api = createActiveProfileApi({
    transport: nodeFetch as unknown as typeof fetch,
    activeTarget: activeProfileTarget,
    fallbackBase: () => profiles[0]!.endpoint,
    handleAuthorizationError: code => useServiceAuth().handleAuthorizationError(code),
    currentPath: () => opened.currentPath,
    navigate: path => void opened.visited.push(path),
  })
  installServiceApi({ api, apiBase: profiles[0]!.endpoint, navigate: path => opened.visited.push(path), currentPath: () => opened.currentPath })
  registry.hydrateProfiles()
  return opened
}

export function localProfile(service: ReferenceService) {
  return { id: localServiceProfileId, name: 'Local service', kind: 'local' as const, endpoint: service.endpoint }
}

export function remoteProfile(service: ReferenceService, id = remoteProfileId) {
  return { id, name: 'Remote', kind: 'remote' as const, remoteType: 'team' as const, endpoint: service.endpoint }
}

/** Stores a fresh session token for the profile; answers it. */
export async function storeSession(service: ReferenceService, profileId: string): Promise<string> {
  const token = await service.issueToken()
  await writeSession(profileId, token)
  return token
}

/** Signs the active profile in with a fresh session. */
export async function signInActive(service: ReferenceService): Promise<string> {
  const auth = useServiceAuth()
  const profileId = useServiceProfileRegistry().activeProfile.value!.id
  const token = await storeSession(service, profileId)
  await auth.restore()
  if (auth.authorizationState.value !== 'approved') throw new Error(`the session was not approved: ${auth.authorizationState.value}`)
  return token
}

export function realtimeLog(service: ReferenceService): Promise<RealtimeLog> {
  return service.fixture('realtime-log', undefined, 'GET')
}

export async function ticketRequests(service: ReferenceService) {
  return (await service.requests()).filter(request => request.method === 'POST' && request.path === '/api/v1/auth/websocket-ticket')
}

/** Waits, turn by turn and then in short sleeps, until `check` holds; fails after `limitMs`. */
export async function eventually<T>(check: () => T | Promise<T>, what: string, limitMs = 10_000): Promise<T> {
  const deadline = Date.now() + limitMs
  for (;;) {
    await nextTick()
    const value = await check()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise(resolve => setTimeout(resolve, 10))
  }
}

/** Like `eventually`, but without timers, for tests whose timers stand still. */
export async function turnsUntil(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
  for (let turn = 0; turn < 2000; turn++) {
    await nextTick()
    if (await check()) return
    await new Promise(resolve => setImmediate(resolve))
  }
  throw new Error(`never came: ${what}`)
}

/** Emits an event to the demo user's personal scope, where a session without a team listens. */
export async function emitEvent(service: ReferenceService, type: string, data: unknown = {}, extra: Record<string, unknown> = {}): Promise<string> {
  return (await service.fixture('emit', { type, data, userId: 'user-demo', ...extra })).id
}

export function closeWindow(): void {
  window.localStorage.clear()
  window.sessionStorage.clear()
}
