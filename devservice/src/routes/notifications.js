import { notFound } from '../http/errors.js';
import { queryInteger } from '../http/validate.js';
import { notificationsOf, unreadCountOf } from '../store/notifications.js';

const pageLimit = 200;

// The signed-in user's notifications: the newest page, marking one read, deleting them all.
export function notificationRoutes(svc) {
  const { state, clock } = svc;
  return [
    {
      method: 'GET',
      path: '/notifications',
      access: 'session',
      handler: ({ query, scope }) => {
        const limit = queryInteger(query, 'limit', { min: 1, max: pageLimit, fallback: 50 });
        return { body: { notifications: notificationsOf(state, scope.userId).slice(0, limit), unreadCount: unreadCountOf(state, scope.userId) } };
      },
    },
    {
      method: 'PATCH',
      path: '/notifications/:id/read',
      access: 'session',
      handler: ({ params, scope }) => {
        const notification = notificationsOf(state, scope.userId).find((entry) => entry.id === params.id);
        if (!notification) throw notFound('Notification not found');
        notification.readAt ??= clock.iso();
        return { body: { notification } };
      },
    },
    {
      method: 'DELETE',
      path: '/notifications',
      access: 'session',
      handler: ({ scope }) => {
        const list = notificationsOf(state, scope.userId);
        const deleted = list.length;
        list.length = 0;
        return { body: { deleted } };
      },
    },
  ];
}
