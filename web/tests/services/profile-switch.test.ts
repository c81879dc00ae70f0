import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { installServiceApi } from '../../app/utils/service-api'
import { defaultLocalServiceEndpoint, localServiceProfileId } from '../../app/utils/service-profile'
import { installDesktopShell, removeDesktopShell } from '../activity/desktop-shell'

const remoteId = 'b1b2c3d4-e5f6-4789-8abc-def012345678'
const remoteEndpoint = 'https://team.example/api/v1'

beforeEach(() => {
  setActivePinia(createPinia())
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [
      { id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: defaultLocalServiceEndpoint },
      { id: remoteId, name: 'Team', kind: 'remote', remoteType: 'team', endpoint: remoteEndpoint },
    ],
    activeProfileId: remoteId,
  }))
  installServiceApi({ api: () => Promise.reject(new Error('no requests here')), apiBase: remoteEndpoint, navigate: () => {}, currentPath: () => '/settings/services' })
})
afterEach(() => {
  removeDesktopShell()
  window.localStorage.clear()
})

describe('switching to the local service in the desktop shell', () => {
  it('selects the previous profile natively again when the start fails after the selection', async () => {
    const shell = installDesktopShell({
      service_status: () => ({ available: true, installed: true, running: false, apiResponding: false, enabled: true }),
      service_select_profile: () => ({ apiResponding: true }),
      service_start: () => Promise.reject('Unable to start the local service.'),
    })
    const registry = useServiceProfileRegistry()
    registry.hydrateProfiles()
    await expect(useServiceAuth().activateServiceProfile(localServiceProfileId)).rejects.toBe('Unable to start the local service.')
    expect(shell.callsOf('service_select_profile')).toEqual([
      { profileKind: 'local', endpoint: defaultLocalServiceEndpoint },
      { profileKind: 'remote', endpoint: remoteEndpoint },
    ])
    expect(registry.activeProfileId.value).toBe(remoteId)
  })
})
