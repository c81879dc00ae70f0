import { toValue, watch, type MaybeRefOrGetter } from 'vue'

// Calls `onReconnect` each time the channel comes back after having been connected before. The
// first connection brings nothing to catch up on: the thread's own load covers it.
export function watchReconnects(connected: MaybeRefOrGetter<boolean>, onReconnect: () => void): void {
  let everConnected = !!toValue(connected)
  watch(() => toValue(connected), (isConnected, wasConnected) => {
    const reconnected = isConnected && !wasConnected && everConnected
    if (isConnected) everConnected = true
    if (reconnected) onReconnect()
  }, { flush: 'sync' })
}
