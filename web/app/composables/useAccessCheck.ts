import { onMounted, watch } from 'vue'
import { useAccessStore } from '../stores/access'
import { useServiceAuth } from './useServiceAuth'

/** The user's permissions in the active team, read when mounted and after every profile or team change. */
export function useAccessCheck() {
  const access = useAccessStore()
  const auth = useServiceAuth()
  const ensure = () => void access.ensureAccess()
  onMounted(ensure)
  watch(() => [auth.profileContexts.activeContext.value?.profileId, auth.profileContexts.activeContext.value?.activeTeamId], ensure)
  return { can: access.can }
}
