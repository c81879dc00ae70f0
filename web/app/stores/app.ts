import { defineStore } from 'pinia'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import { profileScopedState } from '../utils/profile-scoped-state'

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// The service's application state as its realtime channel reports it, per profile.
export const useAppStore = defineStore('app', () => {
  const state = profileScopedState<Record<string, unknown>>('app', 'state', () => ({}))
  let unsubscribe: (() => void) | null = null

  function setupSSE(): void {
    if (unsubscribe) return
    const channel = useServiceEventStream()
    unsubscribe = channel.onEvent('app:state', (event) => {
      if (isRecord(event.data)) state.value = { ...event.data }
    })
    if (!channel.isConnected.value) void channel.connect()
  }

  function stopSSE(): void {
    unsubscribe?.()
    unsubscribe = null
  }

  return { state, setupSSE, stopSSE }
})
