import { computed, getCurrentScope, onScopeDispose, toValue, watch, type MaybeRefOrGetter } from 'vue'
import {
  createPendingEventBuffer, isDeliveredToThread, isHeldWhilePending, type PendingEventBuffer,
} from '../../utils/research/session-event-filter'
import { useServiceAuth } from '../useServiceAuth'
import { useServiceEventStream, type ServiceEvent, type ServiceEventType } from '../useServiceEventStream'

// The realtime events of one thread. While a first message creates the thread, its events are
// held and handed over once the thread's id is known.

export type SessionEventHandler = (event: ServiceEvent) => void

interface Subscription {
  type: ServiceEventType
  handler: SessionEventHandler
  buffer: PendingEventBuffer<ServiceEvent>
  remove?: () => void
}

export function useSessionEventFilter(
  sessionId: MaybeRefOrGetter<string | null | undefined>,
  projectId: MaybeRefOrGetter<string | null | undefined>,
  enabled: MaybeRefOrGetter<boolean> = true,
  pending: MaybeRefOrGetter<boolean> = false,
) {
  const stream = useServiceEventStream()
  const auth = useServiceAuth()
  const token = computed(() => auth.profileContexts.activeContext.value?.token ?? null)
  const subscriptions = new Set<Subscription>()

  const target = () => ({ sessionId: toValue(sessionId) || null, projectId: toValue(projectId) || null })

  function receive(subscription: Subscription, event: ServiceEvent): void {
    const current = target()
    if (!current.sessionId) {
      if (toValue(pending) && isHeldWhilePending(event, current.projectId)) subscription.buffer.hold(event)
      return
    }
    if (isDeliveredToThread(event, current)) subscription.handler(event)
  }

  function attach(subscription: Subscription): void {
    if (subscription.remove || !toValue(enabled)) return
    subscription.remove = stream.onEvent(subscription.type, event => receive(subscription, event))
  }

  function detach(subscription: Subscription): void {
    subscription.remove?.()
    subscription.remove = undefined
    subscription.buffer.clear()
  }

  function clearBuffers(): void {
    for (const subscription of subscriptions) subscription.buffer.clear()
  }

  function onEvent(type: ServiceEventType, handler: SessionEventHandler): () => void {
    const subscription: Subscription = { type, handler, buffer: createPendingEventBuffer<ServiceEvent>(type) }
    subscriptions.add(subscription)
    attach(subscription)
    return () => {
      detach(subscription)
      subscriptions.delete(subscription)
    }
  }

  function connect(): void {
    if (toValue(enabled) && token.value) void stream.connect()
  }

  function close(): void {
    for (const subscription of subscriptions) detach(subscription)
    subscriptions.clear()
  }

  watch(() => target().sessionId, (id) => {
    if (!id) {
      clearBuffers()
      return
    }
    const current = target()
    for (const subscription of [...subscriptions]) {
      for (const event of subscription.buffer.release(id)) {
        if (isDeliveredToThread(event, current)) subscription.handler(event)
      }
    }
  }, { flush: 'sync' })

  watch(() => toValue(pending), (isPending) => {
    if (!isPending && !target().sessionId) clearBuffers()
  }, { flush: 'sync' })

  watch(() => toValue(enabled), (isEnabled) => {
    for (const subscription of subscriptions) {
      if (isEnabled) attach(subscription)
      else detach(subscription)
    }
    connect()
  }, { flush: 'sync' })

  watch(token, connect, { flush: 'sync' })
  connect()
  if (getCurrentScope()) onScopeDispose(close)

  const isConnected = computed(() => toValue(enabled) && !!target().sessionId && !!token.value && stream.isConnected.value)

  return { connect, close, onEvent, isConnected, reconnectGeneration: stream.reconnectGeneration }
}
