import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useBackgroundActivityRunner } from '../../app/composables/useBackgroundActivityRunner'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { useBackgroundActivityStore } from '../../app/stores/background-activity'
import type { BackgroundActivityContext } from '../../app/utils/activity/background-context'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { closeWindow, openWindow, remoteProfileId, type TestWindow } from '../realtime/harness'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from './desktop-shell'

// Nothing answers here: every read of a service fails fast, so only the runner's own work shows.
const unreachable = 'http://127.0.0.1:9/api/v1'
const profiles = [
  { id: localServiceProfileId, name: 'Local service', kind: 'local' as const, endpoint: unreachable, activeTeamId: 'team-a' },
  { id: remoteProfileId, name: 'Remote', kind: 'remote' as const, remoteType: 'team' as const, endpoint: unreachable },
]

let page: TestWindow
let projects: Array<string | null>
let reported: Array<{ operation?: unknown }>
const settle = async () => {
  for (let turn = 0; turn < 10; turn++) await Promise.resolve()
}

function desktop(): DesktopShell {
  return installDesktopShell({
    service_status: () => ({ installed: true, running: true, apiResponding: true }),
    service_select_profile: () => ({ apiResponding: true }),
    read_auth_credential: () => null,
    sync_background_agent_notifications: () => null,
  })
}

function startRunner() {
  const runner = useBackgroundActivityRunner()
  runner.start({ setCurrentProject: projectId => void projects.push(projectId) })
  return runner
}

const context = (fields: Partial<BackgroundActivityContext> = {}): BackgroundActivityContext =>
  ({ profileId: localServiceProfileId, teamId: 'team-a', projectId: 'p1', kind: 'research', sessionId: 's1', ...fields })

function revisions() {
  return Object.values(useBackgroundActivityStore().entries).map(entry => entry.revision)
}

beforeEach(() => {
  page = openWindow(profiles)
  projects = []
  reported = []
  useUiDiagnosticReporter(createUiDiagnosticReporter(async (record) => {
    reported.push(JSON.parse(record).context ?? {})
  }, true))
})
afterEach(() => {
  useBackgroundActivityRunner().stop()
  vi.useRealTimers()
  removeDesktopShell()
  Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true })
  closeWindow()
})

describe('refreshing when the page comes back', () => {
  it('happens once for focus, online and visibility within 750 ms, and again after', async () => {
    vi.useFakeTimers()
    const store = useBackgroundActivityStore()
    store.track(context())
    startRunner()
    window.dispatchEvent(new Event('focus'))
    vi.advanceTimersByTime(300)
    window.dispatchEvent(new Event('online'))
    vi.advanceTimersByTime(300)
    document.dispatchEvent(new Event('visibilitychange'))
    expect(revisions()).toEqual([2])
    vi.advanceTimersByTime(150)
    window.dispatchEvent(new Event('focus'))
    expect(revisions()).toEqual([3])
  })

  it('does not happen while the document is hidden', () => {
    useBackgroundActivityStore().track(context())
    startRunner()
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
    window.dispatchEvent(new Event('focus'))
    document.dispatchEvent(new Event('visibilitychange'))
    expect(revisions()).toEqual([1])
  })

  it('stops with the runner', () => {
    useBackgroundActivityStore().track(context())
    startRunner().stop()
    window.dispatchEvent(new Event('focus'))
    expect(revisions()).toEqual([1])
  })
})

describe('the profile list', () => {
  it('takes the entries of a removed profile with it', async () => {
    const store = useBackgroundActivityStore()
    store.track(context({ profileId: remoteProfileId, teamId: null }))
    const kept = store.track(context())
    startRunner()
    await useServiceProfileRegistry().removeProfile(remoteProfileId)
    await settle()
    expect(Object.keys(store.entries)).toEqual([kept.key])
  })
})

describe('native hints in the desktop shell', () => {
  it('invalidate only the entries the hint matches', async () => {
    const shell = desktop()
    const store = useBackgroundActivityStore()
    const matching = store.track(context())
    const otherSession = store.track(context({ sessionId: 's2' }))
    startRunner()
    await settle()
    shell.send('background-service-event-hint', { profileId: localServiceProfileId, teamId: 'team-a', eventType: 'research-event', sessionId: 's1' })
    shell.send('background-service-event-hint', { profileId: localServiceProfileId, teamId: 'team-b', eventType: 'research-event' })
    expect([matching.revision, otherSession.revision]).toEqual([2, 1])
  })

  it('invalidate the entries of a profile and team whose stream reconnected', async () => {
    const shell = desktop()
    const store = useBackgroundActivityStore()
    const ofTeam = store.track(context())
    const ofNoTeam = store.track(context({ teamId: null }))
    startRunner()
    await settle()
    shell.send('background-service-stream-reconnected', { profileId: localServiceProfileId, teamId: 'team-a' })
    expect([ofTeam.revision, ofNoTeam.revision]).toEqual([2, 1])
    shell.send('background-service-stream-reconnected', { profileId: localServiceProfileId, teamId: null })
    expect([ofTeam.revision, ofNoTeam.revision]).toEqual([2, 2])
  })

  it('are no longer listened to after the stop, which sends the empty list', async () => {
    const shell = desktop()
    const runner = startRunner()
    await settle()
    expect(shell.listened()).toEqual(['background-service-event-hint', 'background-service-stream-reconnected', 'notification-action'])
    runner.stop()
    expect(shell.listened()).toEqual([])
    await vi.waitFor(() => expect(shell.callsOf('sync_background_agent_notifications').at(-1)).toEqual({ contexts: [] }))
  })

  it('are not listened to in a browser', async () => {
    startRunner()
    await settle()
    expect((window as unknown as Record<string, unknown>).__QUORBITAL__).toBeUndefined()
  })
})

describe('a tap on a thread notification', () => {
  const tap = (sessionNavigation: unknown) => ({ actionId: 'tap', notification: { extra: { sessionNavigation } } })

  it('opens the thread of a project in the active profile', async () => {
    const shell = desktop()
    startRunner()
    await settle()
    shell.send('notification-action', tap({ profileId: localServiceProfileId, sessionId: 's/1', projectId: 'p 1' }))
    await settle()
    expect(projects).toEqual(['p 1'])
    expect(page.visited).toEqual(['/projects/p%201/threads/s%2F1'])
  })

  it('switches to the profile of the thread first', async () => {
    const shell = desktop()
    startRunner()
    await settle()
    shell.send('notification-action', tap({ profileId: remoteProfileId, sessionId: 's1', projectId: null }))
    await vi.waitFor(() => expect(page.visited.at(-1)).toBe('/threads/s1'))
    expect(useServiceProfileRegistry().activeProfileId.value).toBe(remoteProfileId)
    expect(projects).toEqual([null])
  })

  it('opens the thread in the active profile when its profile no longer exists', async () => {
    const shell = desktop()
    startRunner()
    await settle()
    shell.send('notification-action', tap({ profileId: '8d1c7e20-94f3-4b5a-a6d2-0c3e9b7f1a54', sessionId: 's1' }))
    await settle()
    expect(useServiceProfileRegistry().activeProfileId.value).toBe(localServiceProfileId)
    expect(page.visited).toEqual(['/threads/s1'])
  })

  it.each([
    ['a list', [{ profileId: localServiceProfileId, sessionId: 's1' }]],
    ['a numeric session id', { profileId: localServiceProfileId, sessionId: 1 }],
  ])('does nothing for %s', async (_case, navigation) => {
    const shell = desktop()
    startRunner()
    await settle()
    shell.send('notification-action', tap(navigation))
    shell.send('notification-action', { actionId: 'dismiss', notification: { extra: { sessionNavigation: { profileId: localServiceProfileId, sessionId: 's1' } } } })
    await settle()
    expect(page.visited).toEqual([])
    expect(projects).toEqual([])
  })

  it('reports a switch that fails and opens nothing', async () => {
    const shell = desktop()
    shell.answer('service_select_profile', () => Promise.reject('The service could not be selected.'))
    startRunner()
    await settle()
    shell.send('notification-action', tap({ profileId: remoteProfileId, sessionId: 's1' }))
    await vi.waitFor(() => expect(reported.map(context => context.operation)).toContain('open_notification_session'))
    expect(page.visited).toEqual([])
  })
})

describe('listening that fails', () => {
  it('is reported, and the native sync still starts', async () => {
    const shell = desktop()
    const bridge = (window as unknown as { __QUORBITAL__: { listen: unknown } }).__QUORBITAL__
    bridge.listen = () => Promise.reject('The event module is not available.')
    startRunner()
    await vi.waitFor(() => expect(shell.callsOf('sync_background_agent_notifications').length).toBeGreaterThan(0))
    expect(reported.map(context => context.operation)).toContain('background_activity_listen')
  })
})

describe('signing out', () => {
  it('is no reason to read a profile', async () => {
    useServiceAuth().token.value = null
    expect(await useBackgroundActivityRunner().refreshCanonicalContext(context())).toBe(false)
  })
})
