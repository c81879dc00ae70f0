import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { startBackgroundNotificationSync } from '../../app/composables/useBackgroundNotificationSync'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import type { AuthorizationState } from '../../app/utils/service-profile-context'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { closeWindow, openWindow, remoteProfileId, thirdProfileId } from '../realtime/harness'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from './desktop-shell'

const local = { id: localServiceProfileId, name: 'Local service', kind: 'local' as const, endpoint: 'http://127.0.0.1:9/api/v1' }
const remote = { id: remoteProfileId, name: 'Team service', kind: 'remote' as const, remoteType: 'team' as const, endpoint: 'https://team.example/api/v1' }
const third = { id: thirdProfileId, name: 'Personal', kind: 'remote' as const, remoteType: 'personal' as const, endpoint: 'https://me.example/api/v1' }

let shell: DesktopShell
let reported: string[]
let stop: () => void

function signedIn(profileId: string, token: string | null, authorizationState: AuthorizationState = 'approved', activeTeamId: string | null = null) {
  const profile = useServiceProfileRegistry().profiles.value.find(candidate => candidate.id === profileId)!
  Object.assign(useServiceAuth().profileContexts.contextForProfile(profile), { token, authorizationState, activeTeamId, hydrated: true })
}

const synced = () => shell.callsOf('sync_background_agent_notifications').map(args => args.contexts)
const profileIdsOf = (contexts: unknown) => (contexts as Array<{ profileId: string }>).map(context => context.profileId)

beforeEach(() => {
  openWindow([local, remote, third])
  reported = []
  useUiDiagnosticReporter(createUiDiagnosticReporter(async (record) => {
    reported.push(JSON.parse(record).context?.operation)
  }, true))
  shell = installDesktopShell({
    service_select_profile: () => ({ apiResponding: true }),
    read_auth_credential: () => null,
    sync_background_agent_notifications: () => null,
  })
  stop = () => {}
})
afterEach(() => {
  stop()
  removeDesktopShell()
  closeWindow()
})

describe('the native event streams follow the signed-in profiles', () => {
  it('get one context per usable profile, with its team', async () => {
    signedIn(localServiceProfileId, 'token-local')
    signedIn(remoteProfileId, 'token-team', 'identity-unavailable', 'team-7')
    signedIn(thirdProfileId, 'token-expired', 'session-expired')
    stop = startBackgroundNotificationSync()
    await vi.waitFor(() => expect(synced()).toHaveLength(1))
    expect(synced()[0]).toEqual([
      { profileId: localServiceProfileId, endpoint: local.endpoint, token: 'token-local', teamId: null, name: 'Local service' },
      { profileId: remoteProfileId, endpoint: remote.endpoint, token: 'token-team', teamId: 'team-7', name: 'Team service' },
    ])
  })

  it('lose a profile that signs out, and everything when stopped', async () => {
    signedIn(localServiceProfileId, 'token-local')
    signedIn(remoteProfileId, 'token-team')
    signedIn(thirdProfileId, null, 'welcome')
    stop = startBackgroundNotificationSync()
    await vi.waitFor(() => expect(synced()).toHaveLength(1))
    signedIn(remoteProfileId, null, 'welcome')
    await vi.waitFor(() => expect(synced()).toHaveLength(2))
    expect(profileIdsOf(synced()[1])).toEqual([localServiceProfileId])
    stop()
    stop = () => {}
    await vi.waitFor(() => expect(synced()).toHaveLength(3))
    expect(synced()[2]).toEqual([])
  })

  it('restore a profile that is not hydrated yet, and leave it out when it has no session', async () => {
    signedIn(localServiceProfileId, 'token-local')
    signedIn(thirdProfileId, null, 'welcome')
    stop = startBackgroundNotificationSync()
    await vi.waitFor(() => expect(synced().length).toBeGreaterThan(0))
    expect(shell.callsOf('read_auth_credential')).toContainEqual({ name: `service-session-token:${remoteProfileId}` })
    expect(profileIdsOf(synced().at(-1))).toEqual([localServiceProfileId])
    expect(useServiceAuth().profileContexts.contexts.value[remoteProfileId]?.hydrated).toBe(true)
  })

  it('send one list at a time, and of the lists queued meanwhile only the newest', async () => {
    signedIn(localServiceProfileId, 'token-1')
    signedIn(remoteProfileId, null, 'welcome')
    signedIn(thirdProfileId, null, 'welcome')
    let release = () => {}
    shell.answer('sync_background_agent_notifications', () => new Promise<null>((resolve) => { release = () => resolve(null) }))
    stop = startBackgroundNotificationSync()
    await vi.waitFor(() => expect(synced()).toHaveLength(1))
    signedIn(localServiceProfileId, 'token-2')
    await Promise.resolve()
    signedIn(localServiceProfileId, 'token-3')
    await Promise.resolve()
    signedIn(localServiceProfileId, 'token-4')
    await new Promise(resolve => setTimeout(resolve, 20))
    expect(synced()).toHaveLength(1)
    shell.answer('sync_background_agent_notifications', () => null)
    release()
    await vi.waitFor(() => expect(synced()).toHaveLength(2))
    await new Promise(resolve => setTimeout(resolve, 20))
    expect(synced()).toHaveLength(2)
    expect((synced()[1] as Array<{ token: string }>)[0]!.token).toBe('token-4')
  })

  it('report a refused list and a refused stop', async () => {
    signedIn(localServiceProfileId, 'token-local')
    shell.answer('sync_background_agent_notifications', () => Promise.reject('Background notification state is unavailable'))
    stop = startBackgroundNotificationSync()
    await vi.waitFor(() => expect(reported).toContain('native_background_notifications'))
    stop()
    stop = () => {}
    await vi.waitFor(() => expect(reported).toContain('native_background_notifications_stop'))
  })
})
