import { listen } from './bridge'

export interface NotificationAction {
  actionId: string
  notification: { extra?: Record<string, unknown> }
}

const actionEvent = 'notification-action'

function isNotificationAction(value: unknown): value is NotificationAction {
  if (typeof value !== 'object' || value === null) return false
  const action = value as Record<string, unknown>
  return typeof action.actionId === 'string' && typeof action.notification === 'object' && action.notification !== null
}

/** Receives the actions of desktop notifications; malformed messages never reach the handler. */
export async function onNotificationAction(
  handler: (action: NotificationAction) => void,
): Promise<{ unregister: () => void }> {
  const unregister = await listen(actionEvent, (event) => {
    if (isNotificationAction(event.payload)) handler(event.payload)
  })
  return { unregister }
}
