import { computed } from 'vue'
import { eventCursors } from '../utils/realtime/event-cursors'
import { addEventHandler, removeEventHandler, type ServiceEventHandler } from '../utils/realtime/event-listeners'
import {
  activeConnection, connectActive, disconnectActive, followActiveProfile, reconnectActiveNow, tellConnectedSockets,
} from '../utils/realtime/main-channel'
import type { ServiceEventType } from '../utils/realtime/service-event'
import { activeProfileKey, unconfiguredProfileKey } from '../utils/profile-scoped-state'

export type { ServiceEvent, ServiceEventType } from '../utils/realtime/service-event'
export type { ServiceEventHandler } from '../utils/realtime/event-listeners'

/** The realtime channel of the active profile. The first caller starts it following the active profile. */
export function useServiceEventStream() {
  followActiveProfile()
  const activeId = activeProfileKey()
  const record = computed(() => activeConnection())

  function onEvent<Data = unknown>(type: ServiceEventType, handler: ServiceEventHandler<Data>): () => void {
    const registered = handler as ServiceEventHandler
    if (addEventHandler(type, registered)) tellConnectedSockets('sse:subscribe', type)
    let removed = false
    return () => {
      if (removed) return
      removed = true
      if (removeEventHandler(type, registered)) tellConnectedSockets('sse:unsubscribe', type)
    }
  }

  const lastEventId = computed<string | null>({
    get: () => eventCursors().value[activeId()] ?? null,
    set: value => {
      const id = activeId()
      if (id === unconfiguredProfileKey) return
      if (value) eventCursors().value[id] = value
      else delete eventCursors().value[id]
    },
  })

  return {
    connect: connectActive,
    disconnect: (clearCursor = false) => disconnectActive(clearCursor),
    reconnectNow: reconnectActiveNow,
    onEvent,
    webSocket: computed(() => record.value?.webSocket ?? null),
    isConnected: computed(() => record.value?.isConnected ?? false),
    isConnecting: computed(() => record.value?.isConnecting ?? false),
    reconnectTimeout: computed(() => record.value?.reconnectTimeout ?? null),
    reconnectGeneration: computed(() => record.value?.reconnectGeneration ?? 0),
    lastEventId,
  }
}
