import { createPinia, setActivePinia } from 'pinia'
import { fetch as nodeFetch } from 'undici'
import { writeSession } from '../../shell/credentials'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { createActiveProfileApi } from '../../app/utils/active-profile-api'
import { installServiceApi } from '../../app/utils/service-api'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { activeProfileTarget } from '../support/active-profile-target'
import type { ReferenceService } from '../support/devservice'

/** A fresh window whose active profile is the reference service, signed in as the demo user. */
export async function signInToReferenceService(service: ReferenceService, path = '/logs'): Promise<void> {
  setActivePinia(createPinia())
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [{ id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: service.endpoint }],
    activeProfileId: localServiceProfileId,
  }))
  const api = createActiveProfileApi({
    transport: nodeFetch as unknown as typeof fetch,
    activeTarget: activeProfileTarget,
    fallbackBase: () => service.endpoint,
    handleAuthorizationError: code => useServiceAuth().handleAuthorizationError(code),
    currentPath: () => path,
    navigate: () => {},
  })
  installServiceApi({ api, apiBase: service.endpoint, navigate: () => {}, currentPath: () => path })
  useServiceProfileRegistry().hydrateProfiles()
  await writeSession(localServiceProfileId, await service.issueToken())
  await useServiceAuth().restore()
}

/** Lines for the service log: every fifth an error record, every seventh a plain text line. */
export function seededLogLines(count: number): Array<string | Record<string, unknown>> {
  return Array.from({ length: count }, (_, index) => {
    if (index % 7 === 6) return `plain line ${index + 1}`
    return { level: index % 5 === 4 ? 50 : 30, time: 1_800_000_000_000 + index, msg: `record ${index + 1}` }
  })
}
