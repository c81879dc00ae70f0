import { computed, onBeforeUnmount, ref, watch } from 'vue'
import { apiErrorText, serviceErrorCode } from '../utils/service-errors'
import { useServiceAuth } from './useServiceAuth'
import { useServiceEventStream } from './useServiceEventStream'

export interface ServerUpdateStatus {
  supported?: boolean
  currentVersion?: string
  latestVersion?: string
  updateAvailable?: boolean
  state?: string
  message?: string
  statusUpdatedAt?: string
}

/** How long before the request a status may be dated and still end the update this page started. */
export const startMarkLeadMs = 1500

function failureSentence(failure: unknown): string {
  return typeof failure === 'string' ? failure : apiErrorText(failure, String(failure))
}

function isPermissionDenied(failure: unknown): boolean {
  return serviceErrorCode((failure as { data?: unknown } | null)?.data) === 'permission_denied'
}

/**
 * A remote service's card: its update status over its own client, starting an update, and while
 * one runs, reading the status again on reconnection, focus and visibility.
 */
export function useServerUpdates(profileId: string) {
  const auth = useServiceAuth()
  const channel = useServiceEventStream()
  const status = ref<ServerUpdateStatus | null>(null)
  const loading = ref(true)
  const checking = ref(false)
  const starting = ref(false)
  const error = ref<string | null>(null)
  const ownerOnly = ref(false)
  let startMark: number | null = null

  const busy = computed(() => starting.value || status.value?.state === 'downloading' || status.value?.state === 'installing')

  async function api() {
    const context = auth.profileContexts.contexts.value[profileId]
    if (!context?.hydrated) await auth.restoreServiceProfileContext(profileId)
    return auth.apiForProfile(profileId)
  }

  async function refresh(): Promise<void> {
    try {
      const answer = await (await api())<ServerUpdateStatus>('/updates/server')
      status.value = answer
      ownerOnly.value = false
      error.value = null
      const endedAt = answer.statusUpdatedAt ? Date.parse(answer.statusUpdatedAt) : Number.NaN
      if (startMark !== null && endedAt >= startMark && (answer.state === 'completed' || answer.state === 'failed')) {
        starting.value = false
        startMark = null
      }
    } catch (failure) {
      if (isPermissionDenied(failure)) {
        ownerOnly.value = true
        error.value = null
      } else if (!starting.value) {
        error.value = failureSentence(failure)
      }
    } finally {
      loading.value = false
    }
  }

  async function startUpdate(): Promise<void> {
    starting.value = true
    startMark = Date.now() - startMarkLeadMs
    error.value = null
    try {
      await (await api())('/updates/server', { method: 'POST' })
    } catch (failure) {
      starting.value = false
      startMark = null
      if (isPermissionDenied(failure)) ownerOnly.value = true
      else error.value = failureSentence(failure)
      return
    }
    await refresh()
  }

  async function check(): Promise<void> {
    checking.value = true
    try {
      await refresh()
    } finally {
      checking.value = false
    }
  }

  function refreshWhileBusy(): void {
    if (busy.value && document.visibilityState === 'visible') void refresh()
  }

  watch([channel.isConnected, channel.reconnectGeneration], refreshWhileBusy)
  window.addEventListener('focus', refreshWhileBusy)
  document.addEventListener('visibilitychange', refreshWhileBusy)
  onBeforeUnmount(() => {
    window.removeEventListener('focus', refreshWhileBusy)
    document.removeEventListener('visibilitychange', refreshWhileBusy)
  })

  return { status, loading, checking, starting, error, ownerOnly, busy, refresh, startUpdate, check }
}
