import { useIntervalFn } from '@vueuse/core'
import { computed, onBeforeUnmount, ref, watch } from 'vue'
import { activeConnection } from '../utils/realtime/main-channel'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

export const offlineNoticeDelayMs = 5000
export const offlineAgeRefreshMs = 30_000

/**
 * Whether the offline banner shows: 5000 ms after the active profile's realtime channel dropped,
 * when it had been connected before. A reconnect or a profile switch hides it and resets the wait.
 * `droppedAt` is the moment of the drop; `now` advances every 30 s while the banner shows.
 */
export function useServiceOfflineNotice() {
  const registry = useServiceProfileRegistry()
  const connection = computed(() => activeConnection())
  const visible = ref(false)
  const droppedAt = ref<number | null>(null)
  const now = ref(Date.now())
  let timer: ReturnType<typeof setTimeout> | null = null

  function reset(): void {
    if (timer) clearTimeout(timer)
    timer = null
    visible.value = false
    droppedAt.value = null
  }

  function dropped(): void {
    if (droppedAt.value !== null) return
    droppedAt.value = Date.now()
    timer = setTimeout(() => {
      timer = null
      now.value = Date.now()
      visible.value = true
    }, offlineNoticeDelayMs)
  }

  watch(() => [connection.value?.isConnected ?? false, connection.value?.hasOpenedConnection ?? false] as const, ([connected, wasConnected]) => {
    if (connected) reset()
    else if (wasConnected) dropped()
  }, { immediate: true })
  watch(() => registry.activeProfileId.value, reset)

  const ticker = useIntervalFn(() => { now.value = Date.now() }, offlineAgeRefreshMs, { immediate: false })
  watch(visible, shown => (shown ? ticker.resume() : ticker.pause()))
  onBeforeUnmount(reset)

  const connecting = computed(() => connection.value?.isConnecting ?? false)
  return { visible, droppedAt, now, connecting }
}

/** How long ago the channel dropped, in words: "a moment ago" while under a minute. */
export function offlineAge(droppedAt: number, now: number, locale: string, momentAgo: string): string {
  const minutes = Math.floor((now - droppedAt) / 60_000)
  if (minutes < 1) return momentAgo
  const format = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' })
  if (minutes < 60) return format.format(-minutes, 'minute')
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return format.format(-hours, 'hour')
  return format.format(-Math.floor(hours / 24), 'day')
}
