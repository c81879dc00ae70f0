// @vitest-environment-options {"url": "http://localhost:3999/"}
import { createPinia, setActivePinia } from 'pinia'
import { fetch as nodeFetch } from 'undici'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { readSession, writeSession } from '../shell/credentials'
import { useServiceAuth } from '../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../app/composables/useServiceProfileRegistry'
import { createActiveProfileApi } from '../app/utils/active-profile-api'
import { installServiceApi, serviceApi } from '../app/utils/service-api'
import { useAppLanguageStore } from '../app/stores/app-language'
import { profileStoreState } from '../app/utils/profile-disposal'
import { localServiceProfileId } from '../app/utils/service-profile'
import { activeProfileTarget } from './support/active-profile-target'
import { useReferenceService } from './support/devservice'

const service = useReferenceService()
const visited: string[] = []
let currentPath = '/projects'
const remoteId = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'

beforeEach(async () => {
  setActivePinia(createPinia())
  visited.length = 0
  currentPath = '/projects'
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [{ id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: service.endpoint }],
    activeProfileId: localServiceProfileId,
  }))
  const registry = useServiceProfileRegistry()
  const api = createActiveProfileApi({
    // Node's own fetch: the test page's fetch lists even safelisted headers in its preflight requests.
    transport: nodeFetch as unknown as typeof fetch,
    activeTarget: activeProfileTarget,
    fallbackBase: () => service.endpoint,
    handleAuthorizationError: code => useServiceAuth().handleAuthorizationError(code),
    currentPath: () => '/projects',
    navigate: path => void visited.push(path),
  })
  installServiceApi({ api, apiBase: service.endpoint, navigate: path => visited.push(path), currentPath: () => currentPath })
  registry.hydrateProfiles()
})
afterEach(() => {
  window.localStorage.clear()
  window.sessionStorage.clear()
})

describe('restoring the session of the active profile', () => {
  it('is "welcome" without an error when no token is stored', async () => {
    const auth = useServiceAuth()
    await auth.restore()
    expect(auth.authorizationState.value).toBe('welcome')
    expect(auth.error.value).toBeNull()
    expect(auth.isAuthenticated.value).toBe(false)
  })

  it('is "approved" with the user and teams of a valid token', async () => {
    await writeSession(localServiceProfileId, await service.issueToken())
    const auth = useServiceAuth()
    await auth.restore()
    expect(auth.authorizationState.value).toBe('approved')
    expect(auth.user.value?.id).toBe('user-demo')
    expect(auth.teams.value.map(team => team.id)).toContain('team-demo')
    expect(auth.isAuthenticated.value).toBe(true)
  })

  it.each([
    ['a 500 without code', { status: 500, body: { error: 'Broken' } }, 'connection-unavailable', true, 'Unable to connect to the service. Try again when it is reachable.'],
    ['an unknown code', { status: 400, body: { error: 'x', code: 'something_else' } }, 'connection-unavailable', true, 'Unable to connect to the service. Try again when it is reachable.'],
    ['a revoked session', { status: 401, body: { error: 'Revoked', code: 'service_session_revoked' } }, 'session-expired', false, null],
    ['an expired session', { status: 401, body: { error: 'Expired', code: 'service_session_expired' } }, 'session-expired', false, null],
    ['an unknown user', { status: 401, body: { error: 'Unauthorized', code: 'unauthorized' } }, 'welcome', false, null],
    ['an account provider outage', { status: 503, body: { error: 'Down', code: 'identity_unavailable' } }, 'identity-unavailable', true, 'The account provider is temporarily unavailable. Try again when it is reachable.'],
  ])('after %s', async (_name, failure, state, tokenKept, text) => {
    const token = await service.issueToken()
    await writeSession(localServiceProfileId, token)
    await service.fixture('fail', { ...failure, method: 'GET', path: '/api/v1/auth/session', count: 2 })
    const auth = useServiceAuth()
    await auth.restore()
    expect(auth.authorizationState.value).toBe(state)
    expect(auth.token.value).toBe(tokenKept ? token : null)
    expect(await readSession(localServiceProfileId)).toBe(tokenKept ? token : null)
    if (text) expect(auth.error.value).toBe(text)
    else if (state === 'session-expired') expect(auth.error.value).toMatch(/sign in again/i)
  })

  it('says on the next start that the session ended when a request ended it and took the token', async () => {
    const token = await service.issueToken()
    await writeSession(localServiceProfileId, token)
    await useServiceAuth().restore()
    await service.fixture('session', { action: 'revoke', token })
    await expect(serviceApi().api('/projects')).rejects.toMatchObject({ status: 401 })
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(await readSession(localServiceProfileId)).toBeNull()

    setActivePinia(createPinia())
    const restarted = useServiceAuth()
    await restarted.restore()
    expect(restarted.authorizationState.value).toBe('session-expired')
    expect(restarted.error.value).toMatch(/sign in again/i)
  })

  it('starts on a plain sign-in page after a sign-out, even when the service had ended a session before', async () => {
    const token = await service.issueToken()
    await writeSession(localServiceProfileId, token)
    await service.fixture('session', { action: 'revoke', token })
    await useServiceAuth().restore()
    expect(useServiceAuth().error.value).toMatch(/sign in again/i)
    await useServiceAuth().logout()

    setActivePinia(createPinia())
    const restarted = useServiceAuth()
    await restarted.restore()
    expect(restarted.authorizationState.value).toBe('welcome')
    expect(restarted.error.value).toBeNull()
  })

  it('keeps the session-ended sentence when a request sent before the session was read is refused after it', async () => {
    const token = await service.issueToken()
    await writeSession(localServiceProfileId, token)
    await service.fixture('session', { action: 'revoke', token })
    await service.fixture('delay', { ms: 400, method: 'GET', path: '/api/v1/auth/session', count: 1 })
    const auth = useServiceAuth()
    const sentWithoutSession = serviceApi().api('/auth/session')
    await auth.restore()
    expect(auth.authorizationState.value).toBe('session-expired')
    await expect(sentWithoutSession).rejects.toMatchObject({ status: 401 })
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(auth.authorizationState.value).toBe('session-expired')
    expect(auth.error.value).toMatch(/sign in again/i)
  })

  it('moves a token of the old browser key to the profile', async () => {
    window.localStorage.setItem('service-session-token', await service.issueToken())
    const auth = useServiceAuth()
    await auth.restore()
    expect(auth.authorizationState.value).toBe('approved')
    expect(window.localStorage.getItem('service-session-token')).toBeNull()
    expect(await readSession(localServiceProfileId)).toBeTruthy()
  })

  it('ends the session when the service revokes it later and opens the sign-in page', async () => {
    const token = await service.issueToken()
    await writeSession(localServiceProfileId, token)
    const auth = useServiceAuth()
    await auth.restore()
    await service.fixture('session', { action: 'revoke', token })
    await expect(auth.refreshContext()).rejects.toMatchObject({ status: 401 })
    await new Promise(resolve => setTimeout(resolve, 20))
    expect(auth.authorizationState.value).toBe('session-expired')
    expect(auth.token.value).toBeNull()
    expect(visited).toEqual(['/auth/login'])
  })

  it('signs out: the service session ends and the stored token is gone', async () => {
    const token = await service.issueToken()
    await writeSession(localServiceProfileId, token)
    const auth = useServiceAuth()
    await auth.restore()
    await auth.logout()
    expect(auth.authorizationState.value).toBe('welcome')
    expect(await readSession(localServiceProfileId)).toBeNull()
    expect(visited).toEqual(['/auth/login'])
    const check = await fetch(`${service.endpoint}/auth/session`, { headers: { Authorization: `Bearer ${token}` } })
    expect(check.status).toBe(401)
  })

  it('switches teams only among the user\'s teams', async () => {
    await writeSession(localServiceProfileId, await service.issueToken())
    const auth = useServiceAuth()
    await auth.restore()
    expect(auth.setActiveTeam('team-unknown')).toBe(false)
    expect(auth.setActiveTeam('team-demo')).toBe(true)
    expect(useServiceProfileRegistry().activeProfile.value?.activeTeamId).toBe('team-demo')
  })
})

describe('switching the active profile', () => {
  async function withRemote(endpoint = service.endpoint) {
    const registry = useServiceProfileRegistry()
    registry.addProfile({ id: remoteId, name: 'Remote', kind: 'remote', remoteType: 'team', endpoint })
    return registry
  }

  it.each([
    ['a project sub-page opens the same sub-page of the remembered project', '/projects/p1/tasks/kanban', 'p 2', '/projects/p%202/tasks/kanban'],
    ['a project page without a remembered project opens the projects', '/projects/p1/tasks/kanban', null, '/projects'],
    ['a sign-in page opens the start page', '/auth/login', null, '/'],
    ['a project page keeps its query', '/projects/p1?tab=files#top', 'p 2', '/projects/p%202?tab=files#top'],
    ['a page whose query names a project address stays', '/?next=/projects/p1', 'p 2', null],
  ])('%s', async (_name, from, project, expected) => {
    const registry = await withRemote()
    await writeSession(remoteId, await service.issueToken())
    if (project) profileStoreState().value['navigation:current-project'] = { [remoteId]: project }
    currentPath = from
    expect(await useServiceAuth().activateServiceProfile(remoteId)).toBe(true)
    expect(registry.activeProfileId.value).toBe(remoteId)
    expect(visited).toEqual(expected === null ? [] : [expected])
  })

  it('restores a profile once when two callers ask at the same time', async () => {
    await withRemote()
    await writeSession(remoteId, await service.issueToken())
    await service.fixture('delay', { ms: 300, method: 'GET', path: '/api/v1/auth/session', count: 2 })
    const auth = useServiceAuth()
    const [first, second] = await Promise.all([auth.restoreServiceProfileContext(remoteId), auth.restoreServiceProfileContext(remoteId)])
    expect(second).toBe(first)
    expect(second.authorizationState).toBe('approved')
    const sessionReads = (await service.requests()).filter(request => request.path === '/api/v1/auth/session')
    expect(sessionReads).toHaveLength(1)
  })

  it('opens the sign-in page for a profile without a session', async () => {
    await withRemote()
    expect(await useServiceAuth().activateServiceProfile(remoteId)).toBe(true)
    expect(visited).toEqual(['/auth/login'])
  })

  it('does nothing for the active profile unless forced', async () => {
    expect(await useServiceAuth().activateServiceProfile(localServiceProfileId)).toBe(false)
    await expect(useServiceAuth().activateServiceProfile('a1b2c3d4-e5f6-4789-8abc-def012345678')).rejects.toThrow('Service profile no longer exists')
  })

  it.each([
    ['an unreachable service', 'http://127.0.0.1:9/api/v1', 'Unable to connect to the service. Try again when it is reachable.'],
    ['a revoked session', undefined, /sign in again/i],
  ])('keeps the active profile when the target has %s', async (_name, endpoint, message) => {
    const registry = await withRemote(endpoint)
    const token = await service.issueToken()
    await writeSession(remoteId, token)
    if (!endpoint) await service.fixture('session', { action: 'revoke', token })
    await expect(useServiceAuth().activateServiceProfile(remoteId)).rejects.toThrow(message)
    expect(registry.activeProfileId.value).toBe(localServiceProfileId)
    expect(visited).toEqual([])
  })
})

describe('the interface language of the signed-in service', () => {
  async function signedIn(): Promise<string> {
    const token = await service.issueToken()
    await writeSession(localServiceProfileId, token)
    await useServiceAuth().restore()
    return token
  }

  async function serviceLanguage(token: string): Promise<string> {
    const answer = await nodeFetch(`${service.endpoint}/config/language`, { headers: { Authorization: `Bearer ${token}` } })
    return ((await answer.json()) as { language: string }).language
  }

  it('takes the service language over the local choice', async () => {
    window.localStorage.setItem('quorbital:app-language', 'ru')
    const token = await signedIn()
    await nodeFetch(`${service.endpoint}/config/language`, {
      method: 'PUT', headers: { Authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify({ language: 'en' }),
    })
    const language = useAppLanguageStore()
    expect(language.effective).toBe('ru')
    await language.load()
    expect(language.effective).toBe('en')
    expect(window.localStorage.getItem('quorbital:app-language')).toBe('en')
  })

  it('hands the local choice to a service without preference, and sends a pick', async () => {
    window.localStorage.setItem('quorbital:app-language', 'ru')
    const token = await signedIn()
    const language = useAppLanguageStore()
    await language.load()
    await expect.poll(() => serviceLanguage(token)).toBe('ru')
    language.choose('en')
    await expect.poll(() => serviceLanguage(token)).toBe('en')
  })

  it('stays silent when the service cannot answer', async () => {
    window.localStorage.setItem('quorbital:app-language', 'ru')
    await signedIn()
    await service.fixture('fail', { status: 500, method: 'GET', path: '/api/v1/config/language', count: 2 })
    const language = useAppLanguageStore()
    await expect(language.load()).resolves.toBeUndefined()
    expect(language.effective).toBe('ru')
  })
})
