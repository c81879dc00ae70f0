// The notification centre of the top bar and its alerts.
export default {
  button: 'Notifications',
  buttonWithCount: 'Notifications, {count} unread',
  title: 'Notifications',
  clearAll: 'Clear all',
  clearLabel: 'Clear notifications',
  empty: 'No notifications yet.',
  fallbackTitle: 'Quorbital',
  decisionWaits: 'Waiting for your decision.',
  aThread: 'A thread',
  serviceDown: '{name} is not answering',
  theService: 'The service',
  serviceDownBody: 'Work on it waits until it is back. Quorbital reconnects on its own.',
}
