import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { useServiceActivityStore } from '../../app/stores/service-activity'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'
import { closeWindow, openWindow, remoteProfile, remoteProfileId } from '../realtime/harness'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from './desktop-shell'

// Kept before any test fakes the timers: waiting for the service must not move the page's clock.
const realSetTimeout = globalThis.setTimeout
const pause = (ms: number) => new Promise(resolve => realSetTimeout(resolve, ms))

const service = useReferenceService()

beforeEach(async () => {
  // The active profile is not signed in, so no realtime channel opens; the remote one is.
  openWindow([
    { id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: 'http://127.0.0.1:9/api/v1' },
    { ...remoteProfile(service), name: 'Team service', activeTeamId: 'team-demo' },
  ])
  const profile = useServiceProfileRegistry().profiles.value[1]!
  Object.assign(useServiceAuth().profileContexts.contextForProfile(profile), {
    token: await service.issueToken(), authorizationState: 'approved', activeTeamId: 'team-demo', hydrated: true,
  })
  const local = useServiceProfileRegistry().profiles.value[0]!
  Object.assign(useServiceAuth().profileContexts.contextForProfile(local), { authorizationState: 'welcome', hydrated: true })
  await service.fixture('runs', { taskRuns: [{ id: 'tr-1', projectId: 'project-demo', taskId: 'task-1', taskTitle: 'Write tests' }] })
  await service.fixture('requests', undefined, 'DELETE')
})
afterEach(() => {
  vi.useRealTimers()
  removeDesktopShell()
  closeWindow()
})

async function activityReads(): Promise<number> {
  return (await service.requests()).filter(request => request.path === '/api/v1/activity').length
}

async function until(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
  for (let waited = 0; !(await check()); waited += 10) {
    if (waited > 5000) throw new Error(`timed out waiting for ${what}`)
    await pause(10)
  }
}

describe('reading the activity of every service', () => {
  it('gives each signed-in service its snapshot and the others "signed-out"', async () => {
    const store = useServiceActivityStore()
    const release = store.acquire()
    await until(() => store.services[remoteProfileId]?.status === 'ready', 'the snapshot')
    expect(store.services[remoteProfileId]!.serviceName).toBe('Team service')
    expect(store.services[remoteProfileId]!.snapshot!.projects.map(project => project.projectId)).toEqual(['project-demo'])
    await until(() => store.services[localServiceProfileId]?.status === 'signed-out', 'the signed-out profile')
    release()
  })

  it('lets watchers see each status a first read moves through', async () => {
    const store = useServiceActivityStore()
    const seen: Array<string | undefined> = []
    const stop = watch(() => store.services[remoteProfileId]?.status, status => void seen.push(status), { flush: 'sync' })
    const release = store.acquire()
    await until(() => seen.includes('ready'), 'the watched snapshot')
    expect(seen).toEqual(['loading', 'ready'])
    stop()
    release()
  })

  it('keeps the last snapshot when a later read fails', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    const store = useServiceActivityStore()
    const release = store.acquire()
    await vi.advanceTimersByTimeAsync(0)
    await until(() => store.services[remoteProfileId]?.status === 'ready', 'the snapshot')
    await service.fixture('fail', { status: 500, path: '/api/v1/activity', count: 2 })
    window.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(3000)
    await until(() => store.services[remoteProfileId]?.status === 'unavailable', 'the failed read')
    expect(store.services[remoteProfileId]!.snapshot?.projects).toHaveLength(1)
    release()
  })

  it('drops the state of a removed profile', async () => {
    const store = useServiceActivityStore()
    const release = store.acquire()
    await until(() => store.services[remoteProfileId]?.status === 'ready', 'the snapshot')
    await useServiceProfileRegistry().removeProfile(remoteProfileId)
    await until(() => !(remoteProfileId in store.services), 'the removal')
    release()
  })
})

describe('reads caused by run events', () => {
  let shell: DesktopShell
  const hint = (eventType: string) => shell.send('background-service-event-hint', { profileId: remoteProfileId, teamId: 'team-demo', eventType })

  beforeEach(() => {
    shell = installDesktopShell()
  })

  it('are one at once and at most one more 3 seconds after it, however many events come', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    const store = useServiceActivityStore()
    const release = store.acquire()
    await vi.advanceTimersByTimeAsync(0)
    await until(async () => (await activityReads()) === 1 && store.services[remoteProfileId]?.status === 'ready', 'the first read')
    hint('task-execution-lifecycle')
    hint('task:status_changed')
    hint('roadmap-execution')
    await vi.advanceTimersByTimeAsync(2900)
    await pause(50)
    expect(await activityReads()).toBe(1)
    await vi.advanceTimersByTimeAsync(100)
    await until(async () => (await activityReads()) === 2, 'the second read')
    await vi.advanceTimersByTimeAsync(10_000)
    await pause(50)
    expect(await activityReads()).toBe(2)
    release()
  })

  it('are not caused by other events, nor after the last holder let go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    const store = useServiceActivityStore()
    const releaseOne = store.acquire()
    const releaseTwo = store.acquire()
    await vi.advanceTimersByTimeAsync(0)
    await until(async () => (await activityReads()) === 1, 'the first read')
    await vi.advanceTimersByTimeAsync(5000)
    hint('research-event')
    await vi.advanceTimersByTimeAsync(5000)
    releaseOne()
    releaseOne()
    hint('task-execution')
    await vi.advanceTimersByTimeAsync(0)
    await until(async () => (await activityReads()) === 2, 'the read while still held')
    releaseTwo()
    await vi.advanceTimersByTimeAsync(5000)
    hint('task-execution')
    await vi.advanceTimersByTimeAsync(5000)
    await pause(50)
    expect(await activityReads()).toBe(2)
    expect(shell.listened()).toEqual([])
  })
})
