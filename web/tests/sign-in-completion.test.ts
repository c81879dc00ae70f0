// @vitest-environment-options {"url": "http://localhost:3999/"}
import { createPinia, setActivePinia } from 'pinia'
import { fetch as nodeFetch } from 'undici'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { readSession, signInTransaction } from '../shell/credentials'
import { signInPollIntervalMs, signInPollLimit, useServiceAuth } from '../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../app/composables/useServiceProfileRegistry'
import { createActiveProfileApi } from '../app/utils/active-profile-api'
import { installServiceApi } from '../app/utils/service-api'
import { localServiceProfileId } from '../app/utils/service-profile'
import { activeProfileTarget } from './support/active-profile-target'
import { useReferenceService } from './support/devservice'

// Reads go through the test page's fetch, whose timers stay real under faked ones; writes through
// Node's, because the page's fetch lists even safelisted headers in its preflight requests.
const pageAndNodeFetch: typeof fetch = (input, init) =>
  (init?.method ?? 'GET') === 'GET' ? window.fetch(input, init) : (nodeFetch(input as string, init as never) as unknown as Promise<Response>)

const service = useReferenceService()
const otherProfileId = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'

beforeEach(async () => {
  setActivePinia(createPinia())
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [
      { id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: service.endpoint },
      { id: otherProfileId, name: 'Other', kind: 'remote', remoteType: 'team', endpoint: service.endpoint },
    ],
    activeProfileId: localServiceProfileId,
  }))
  const api = createActiveProfileApi({
    transport: pageAndNodeFetch,
    activeTarget: activeProfileTarget,
    fallbackBase: () => service.endpoint,
    handleAuthorizationError: code => useServiceAuth().handleAuthorizationError(code),
    currentPath: () => '/auth/login',
    navigate: () => {},
  })
  installServiceApi({ api, apiBase: service.endpoint, navigate: () => {}, currentPath: () => '/auth/login' })
  useServiceProfileRegistry().hydrateProfiles()
})
afterEach(() => {
  vi.useRealTimers()
  window.localStorage.clear()
  window.sessionStorage.clear()
})

async function startedFlow(transaction: Record<string, unknown> = {}): Promise<string> {
  const started = (await service.api('POST', '/auth/oauth/start', { body: {} })).body as { flow_id: string }
  await signInTransaction.write(JSON.stringify({
    flowId: started.flow_id, returnTo: '/projects', createdAt: Date.now(), serviceProfileId: localServiceProfileId, ...transaction,
  }))
  return started.flow_id
}

async function pollsOf(flowId: string): Promise<number> {
  return (await service.requests()).filter(request => request.path === `/api/v1/auth/oauth/flow/${flowId}`).length
}

describe('completing a sign-in', () => {
  it('exchanges a completed flow for a stored session and returns the return path', async () => {
    const flowId = await startedFlow()
    await service.fixture('oauth', { flowId, outcome: 'completed' })
    const auth = useServiceAuth()
    expect(await auth.completeLogin(flowId)).toBe('/projects')
    expect(auth.authorizationState.value).toBe('approved')
    expect(auth.user.value?.id).toBe('user-demo')
    expect(await readSession(localServiceProfileId)).toBe(auth.token.value)
    expect(await signInTransaction.read()).toBeNull()
    expect(auth.loading.value).toBe(false)
  })

  it.each([
    ['no transaction', null, undefined, 'Sign-in request expired. Start login again.'],
    ['a transaction older than ten minutes', { createdAt: Date.now() - 600_001 }, undefined, 'Sign-in flow is invalid or expired. Start login again.'],
    ['another flow id', {}, 'flow-other', 'Sign-in flow is invalid or expired. Start login again.'],
    ['a profile that is no longer active', { serviceProfileId: otherProfileId }, undefined, 'The selected service changed during sign-in. Start login again.'],
  ])('refuses %s even when the flow completed', async (_name, transaction, givenFlow, sentence) => {
    const flowId = await startedFlow(transaction ?? {})
    if (transaction === null) await signInTransaction.delete()
    await service.fixture('oauth', { flowId, outcome: 'completed' })
    await expect(useServiceAuth().completeLogin(givenFlow ?? flowId)).rejects.toThrow(sentence)
    expect(await readSession(localServiceProfileId)).toBeNull()
  })

  it('ends when the active profile changes while the flow is polled', async () => {
    const flowId = await startedFlow()
    const auth = useServiceAuth()
    const completion = auth.completeLogin(flowId)
    completion.catch(() => {})
    await expect.poll(() => pollsOf(flowId)).toBeGreaterThan(0)
    useServiceProfileRegistry().selectProfile(otherProfileId)
    await service.fixture('oauth', { flowId, outcome: 'completed' })
    await expect(completion).rejects.toThrow('The selected service changed during sign-in. Start login again.')
    expect(await readSession(localServiceProfileId)).toBeNull()
    expect(await readSession(otherProfileId)).toBeNull()
    expect((await service.requests()).some(request => request.path === '/api/v1/auth/enroll')).toBe(false)
  })

  it('fails when the account provider fails the flow', async () => {
    const flowId = await startedFlow()
    await service.fixture('oauth', { flowId, outcome: 'failed' })
    const auth = useServiceAuth()
    await expect(auth.completeLogin(flowId)).rejects.toThrow('The account provider could not complete sign-in.')
    expect(auth.error.value).toBe('The account provider could not complete sign-in.')
  })

  it('gives up after 300 polls two seconds apart', async () => {
    const flowId = await startedFlow()
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    const timers = vi.spyOn(globalThis, 'setTimeout')
    let settled = false
    const completion = useServiceAuth().completeLogin(flowId).finally(() => { settled = true })
    completion.catch(() => {})
    while (!settled) {
      if (vi.getTimerCount() > 0) await vi.advanceTimersToNextTimerAsync()
      else await new Promise(resolve => setImmediate(resolve))
    }
    await expect(completion).rejects.toThrow('Sign-in timed out. Return to Quorbital and try again.')
    const pauses = timers.mock.calls.filter(([, delay]) => delay === signInPollIntervalMs)
    expect(pauses).toHaveLength(signInPollLimit - 1)
    vi.useRealTimers()
    expect(await pollsOf(flowId)).toBe(300)
  }, 60_000)
})
