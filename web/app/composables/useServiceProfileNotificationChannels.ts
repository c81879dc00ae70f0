import { onProfileNotification, startNotificationChannels, stopNotificationChannels } from '../utils/realtime/notification-channels'

export type { ProfileNotificationHandler } from '../utils/realtime/notification-channels'

/**
 * The notification-only channels of the signed-in profiles other than the active one: `start` keeps
 * one per such profile until `stop`; `onNotification` hears (profile id, `data`) of each new notification.
 */
export function useServiceProfileNotificationChannels() {
  return {
    start: startNotificationChannels,
    stop: stopNotificationChannels,
    onNotification: onProfileNotification,
  }
}
