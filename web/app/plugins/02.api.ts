import { serviceTransport } from '~~/shell/http'
import { useServiceAuth } from '~/composables/useServiceAuth'
import { useServiceProfileRegistry } from '~/composables/useServiceProfileRegistry'
import { createActiveProfileApi } from '~/utils/active-profile-api'
import { profileContextsKey } from '~/utils/profile-disposal'
import { installServiceApi } from '~/utils/service-api'
import type { ServiceProfileContext } from '~/utils/service-profile-context'
import { sharedState } from '~/utils/shared-state'

// `$api`: every request of the interface to the active service profile.
export default defineNuxtPlugin({
  name: 'api',
  setup() {
    const apiBase = String(useRuntimeConfig().public.apiBase)
    const router = useRouter()
    const registry = useServiceProfileRegistry()
    const contexts = sharedState<Record<string, ServiceProfileContext>>(profileContextsKey, () => ({}))

    const api = createActiveProfileApi({
      transport: serviceTransport(),
      activeTarget() {
        const profile = registry.activeProfile.value
        const context = profile ? contexts.value[profile.id] : undefined
        if (!context) return null
        return { profileId: context.profileId, endpoint: context.endpoint, token: context.token, teamId: context.activeTeamId }
      },
      fallbackBase: () => apiBase,
      handleAuthorizationError: code => useServiceAuth().handleAuthorizationError(code),
      currentPath: () => router.currentRoute.value.path,
      navigate: path => void router.push(path),
    })
    installServiceApi({ api, apiBase, navigate: path => router.push(path), currentPath: () => router.currentRoute.value.fullPath })
    return { provide: { api } }
  },
})
