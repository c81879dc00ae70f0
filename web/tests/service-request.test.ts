// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest'
import { createActiveProfileApi } from '../app/utils/active-profile-api'
import { profileBoundRequest } from '../app/utils/profile-request'
import type { RequestTarget, ServiceRequest } from '../app/utils/service-request'
import { useReferenceService } from './support/devservice'

const service = useReferenceService()
const profileId = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'

beforeEach(async () => {
  await service.fixture('requests', undefined, 'DELETE')
})

function activeApi(target: () => RequestTarget | null, ended: string[] = [], path = () => '/projects', visited: string[] = []) {
  return createActiveProfileApi({
    transport: globalThis.fetch,
    activeTarget: target,
    fallbackBase: () => service.endpoint,
    handleAuthorizationError: code => void ended.push(code),
    currentPath: path,
    navigate: to => void visited.push(to),
  })
}

type EntryPoint = 'active' | 'profile'

function entryPoint(kind: EntryPoint, token: string | null): ServiceRequest {
  if (kind === 'profile') return profileBoundRequest(globalThis.fetch, { id: profileId, endpoint: service.endpoint, activeTeamId: null }, () => token)
  return activeApi(() => ({ profileId, endpoint: service.endpoint, token, teamId: null }))
}

async function attemptsAt(path: string): Promise<number> {
  return (await service.requests()).filter(request => request.path === `/api/v1${path}`).length
}

describe('service requests', () => {
  it.each([
    // entry point, method, injected status, tries expected
    ['active', 'GET', 503, 2],
    ['active', 'GET', 500, 2],
    ['active', 'GET', 408, 2],
    ['active', 'GET', 429, 1],
    ['active', 'GET', 404, 1],
    ['active', 'POST', 503, 1],
    ['active', 'DELETE', 503, 1],
    ['profile', 'GET', 429, 2],
    ['profile', 'GET', 504, 2],
    ['profile', 'PUT', 503, 1],
    ['profile', 'PATCH', 429, 1],
  ] as const)('%s %s answered %i is tried %i time(s)', async (kind, method, status, tries) => {
    const token = await service.issueToken()
    await service.fixture('fail', { status, method, path: '/api/v1/config/language', count: 5 })
    const body = method === 'GET' || method === 'DELETE' ? undefined : { language: 'en' }
    await expect(entryPoint(kind, token)('/config/language', { method, body })).rejects.toMatchObject({ status })
    expect(await attemptsAt('/config/language')).toBe(tries)
  })

  it('returns the second answer when a read fails once', async () => {
    const token = await service.issueToken()
    await service.fixture('fail', { status: 503, method: 'GET', path: '/api/v1/auth/session', count: 1 })
    const session = await entryPoint('active', token)<{ user: { id: string } }>('/auth/session')
    expect(session.user.id).toBe('user-demo')
    expect((await service.requests()).map(request => request.status)).toEqual([503, 200])
  })

  it('tries an unreachable service twice, then fails', async () => {
    let calls = 0
    const counting: typeof fetch = (input, init) => {
      calls++
      return fetch(input, init)
    }
    const request = profileBoundRequest(counting, { id: profileId, endpoint: 'http://127.0.0.1:9/api/v1', activeTeamId: null }, () => null)
    await expect(request('/health')).rejects.toThrow(/health/)
    expect(calls).toBe(2)
  })

  it.each([
    ['a read the caller cancelled is not retried', 'caller', 1],
    ['a read that ran out of its own time is retried', 'timeout', 2],
  ] as const)('%s', async (_name, ending, tries) => {
    await service.fixture('delay', { ms: 2000, method: 'GET', path: '/api/v1/health', count: 2 })
    let calls = 0
    const counting: typeof fetch = (input, init) => {
      calls++
      return fetch(input, init)
    }
    const request = profileBoundRequest(counting, { id: profileId, endpoint: service.endpoint, activeTeamId: null }, () => null)
    const cancel = new AbortController()
    const pending = request('/health', ending === 'caller' ? { signal: cancel.signal } : { timeout: 100 })
    setTimeout(() => cancel.abort(), 100)
    await expect(pending).rejects.toThrow()
    expect(calls).toBe(tries)
  })

  it('sends the bearer and team headers to the endpoint and neither to another origin', async () => {
    const token = await service.issueToken()
    const api = activeApi(() => ({ profileId, endpoint: service.endpoint, token, teamId: 'team-demo' }))
    await api('/auth/session', { headers: { 'X-Quorbital-Team-Id': 'forged' } })
    const [logged] = await service.requests()
    expect(logged).toMatchObject({ path: '/api/v1/auth/session', status: 200 })
    expect(JSON.stringify(logged)).toContain('team-demo')
    expect(JSON.stringify(logged)).not.toContain('forged')
    const seen: Headers[] = []
    const recording: typeof fetch = async (_input, init) => {
      seen.push(new Headers(init?.headers))
      return new Response('{}', { headers: { 'content-type': 'application/json' } })
    }
    const elsewhere = createActiveProfileApi({
      transport: recording, activeTarget: () => ({ profileId, endpoint: service.endpoint, token, teamId: 'team-demo' }),
      fallbackBase: () => service.endpoint, handleAuthorizationError: () => {}, currentPath: () => '/', navigate: () => {},
    })
    await elsewhere('http://other.example.test/file')
    expect(seen[0]!.has('Authorization')).toBe(false)
    expect(seen[0]!.has('X-Quorbital-Team-Id')).toBe(false)
  })

  it('drops an answer that arrives after a switch, even a successful one', async () => {
    let target: RequestTarget = { profileId, endpoint: service.endpoint, token: null, teamId: null }
    await service.fixture('delay', { ms: 300, method: 'GET', path: '/api/v1/health', count: 1 })
    const pending = activeApi(() => target)('/health')
    setTimeout(() => { target = { ...target, profileId: '00000000-0000-4000-8000-000000000001' } }, 50)
    await expect(pending).rejects.toMatchObject({
      name: 'StaleServiceProfileResponseError',
      message: `The service profile changed before its response completed (${profileId})`,
    })
  })

  it.each([
    ['on a project page it ends the session and opens the sign-in', '/projects', ['/auth/login']],
    ['on the about page it ends the session and stays', '/about', []],
    ['on the sign-in page it stays', '/auth/login', []],
  ])('a rejected session %s', async (_name, path, expectedVisits) => {
    const token = await service.issueToken()
    await service.fixture('session', { action: 'revoke', token })
    const ended: string[] = []
    const visited: string[] = []
    const api = activeApi(() => ({ profileId, endpoint: service.endpoint, token, teamId: null }), ended, () => path, visited)
    await expect(api('/auth/session')).rejects.toMatchObject({ status: 401 })
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(ended).toEqual(['service_session_revoked'])
    expect(visited).toEqual(expectedVisits)
  })

  it('leaves a new session alone when a 401 answers a request that carried an older token', async () => {
    const oldToken = await service.issueToken()
    await service.fixture('session', { action: 'revoke', token: oldToken })
    let token = oldToken
    const ended: string[] = []
    await service.fixture('delay', { ms: 300, method: 'GET', path: '/api/v1/auth/session', count: 1 })
    const pending = activeApi(() => ({ profileId, endpoint: service.endpoint, token, teamId: null }), ended)('/auth/session')
    const newToken = await service.issueToken()
    token = newToken
    await expect(pending).rejects.toMatchObject({ status: 401 })
    expect(ended).toEqual([])
  })

  it('ends no session when a 401 answers a request that carried no token', async () => {
    const ended: string[] = []
    const visited: string[] = []
    const api = activeApi(() => ({ profileId, endpoint: service.endpoint, token: null, teamId: null }), ended, () => '/projects', visited)
    await expect(api('/auth/session')).rejects.toMatchObject({ status: 401, data: { code: 'unauthorized' } })
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(ended).toEqual([])
    expect(visited).toEqual([])
  })

  it('drops prototype keys from a parsed error body', async () => {
    const body = JSON.parse('{"error": "Bad", "__proto__": {"polluted": true}, "constructor": {"prototype": {"polluted": true}}}')
    await service.fixture('fail', { status: 400, method: 'GET', path: '/api/v1/health', body, count: 1 })
    const failure = await entryPoint('active', null)('/health').catch(error => error)
    expect(failure.data).toEqual({ error: 'Bad' })
    expect(Object.hasOwn(failure.data, '__proto__')).toBe(false)
    expect(({} as { polluted?: boolean }).polluted).toBeUndefined()
  })

  it('encodes ids as single path segments', async () => {
    const token = await service.issueToken()
    const { servicePath } = await import('../app/utils/service-address')
    await expect(entryPoint('active', token)(servicePath`/teams/${'team-demo/../x'}`)).rejects.toMatchObject({ status: expect.any(Number) })
    const [logged] = await service.requests()
    expect(logged!.path).toBe('/api/v1/teams/team-demo%2F..%2Fx')
  })

  it.each(['.', '..'])('refuses the id %s, which would climb the path once parsed', async (id) => {
    const { servicePath } = await import('../app/utils/service-address')
    expect(() => servicePath`/teams/${id}/members`).toThrow(`"${id}" is not a valid identifier.`)
  })

  it('sends an id that only looks like an encoded climb as itself', async () => {
    const { servicePath } = await import('../app/utils/service-address')
    expect(servicePath`/teams/${'%2e%2E'}/members`).toBe('/teams/%252e%252E/members')
  })
})
