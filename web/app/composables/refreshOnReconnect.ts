import { getCurrentInstance, onBeforeUnmount, onMounted, watch } from 'vue'
import { useServiceEventStream } from './useServiceEventStream'

/**
 * Calls `refresh` whenever the realtime channel connects, drops or reconnects, and, while the
 * calling component is mounted, when the window gains focus or the document becomes visible.
 */
export function refreshOnReconnect(refresh: () => void): void {
  const channel = useServiceEventStream()
  watch([() => channel.isConnected.value, () => channel.reconnectGeneration.value], () => refresh())
  if (!getCurrentInstance()) return
  const refreshWhenVisible = () => {
    if (document.visibilityState === 'visible') refresh()
  }
  onMounted(() => {
    window.addEventListener('focus', refresh)
    document.addEventListener('visibilitychange', refreshWhenVisible)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('focus', refresh)
    document.removeEventListener('visibilitychange', refreshWhenVisible)
  })
}
