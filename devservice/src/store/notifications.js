import { newId } from '../ids.js';

// A user's notifications, newest first, kept in state.notifications (user id → list).

function listOf(state, userId) {
  if (!state.notifications.has(userId)) state.notifications.set(userId, []);
  return state.notifications.get(userId);
}

export function notificationsOf(state, userId) {
  return listOf(state, userId);
}

// Stores a notification for the user; fields not given get their defaults. Answers the record.
export function addNotification(state, userId, input, now) {
  const record = {
    id: input.id ?? newId('notification'),
    type: input.type ?? 'info',
    title: input.title ?? '',
    message: input.message ?? '',
    createdAt: input.createdAt ?? now,
    readAt: input.readAt ?? null,
    data: input.data ?? {},
  };
  const list = listOf(state, userId);
  const index = list.findIndex((entry) => entry.id === record.id);
  if (index >= 0) list.splice(index, 1);
  list.unshift(record);
  return record;
}

export function unreadCountOf(state, userId) {
  return listOf(state, userId).filter((entry) => !entry.readAt).length;
}
