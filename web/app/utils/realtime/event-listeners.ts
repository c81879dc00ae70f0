import { markRaw } from 'vue'
import { sharedState } from '../shared-state'
import { reportUiDiagnostic } from '../ui-diagnostics'
import type { ServiceEvent, ServiceEventType } from './service-event'

// The handlers of the main channel, by event type, in the window's shared state `sse-listeners`.

export type ServiceEventHandler<Data = unknown> = (event: ServiceEvent<Data>) => unknown

type ListenerMap = Map<ServiceEventType, Set<ServiceEventHandler>>

export const listenersKey = 'sse-listeners'

function listeners(): ListenerMap {
  // Handlers are functions, not state: the map is kept out of reactivity.
  return sharedState<ListenerMap>(listenersKey, () => markRaw(new Map())).value
}

/** Every type that has a handler now. */
export function handledEventTypes(): ServiceEventType[] {
  return [...listeners().keys()]
}

/** Adds a handler; true when it is the first of its type. */
export function addEventHandler(type: ServiceEventType, handler: ServiceEventHandler): boolean {
  const map = listeners()
  const handlers = map.get(type)
  if (handlers) {
    handlers.add(handler)
    return false
  }
  map.set(type, new Set([handler]))
  return true
}

/** Removes a handler; true when it was the last of its type. */
export function removeEventHandler(type: ServiceEventType, handler: ServiceEventHandler): boolean {
  const map = listeners()
  const handlers = map.get(type)
  if (!handlers?.delete(handler) || handlers.size > 0) return false
  map.delete(type)
  return true
}

function reportHandlerFailure(event: ServiceEvent, failure: unknown): void {
  reportUiDiagnostic('browser', failure, { operation: 'sse_listener', eventType: event.type, eventId: event.id })
}

/** Runs the handlers of the event's type in registration order; a failing one is reported and the rest still run. */
export function dispatchServiceEvent(event: ServiceEvent): void {
  const handlers = [...(listeners().get(event.type) ?? [])]
  for (const handler of handlers) {
    try {
      const result = handler(event)
      if (result instanceof Promise) result.catch(failure => reportHandlerFailure(event, failure))
    } catch (failure) {
      reportHandlerFailure(event, failure)
    }
  }
}
