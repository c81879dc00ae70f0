import { sharedState } from '../shared-state'

// The last event id received per profile: one map for the main channel, one for the
// notification-only channels. A reconnect resumes after it.

export const eventCursorsKey = 'sse-profile-event-cursors'
export const notificationEventCursorsKey = 'service-profile-notification-event-cursors'

export function eventCursors() {
  return sharedState<Record<string, string>>(eventCursorsKey, () => ({}))
}

export function notificationEventCursors() {
  return sharedState<Record<string, string>>(notificationEventCursorsKey, () => ({}))
}
