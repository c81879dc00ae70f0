// The notification centre's list rules: identities across services, what a new, loaded, read or
// cleared notification does to the list and the unread count, and the alert a notification raises.

export interface ServiceNotification {
  id: string
  type: string
  title: string
  message: string
  createdAt: string
  readAt: string | null
  data: Record<string, unknown>
  serviceProfileId: string
  serviceProfileName: string
}

export type NoticeCategory = 'decisions' | 'ended' | 'budget' | 'serviceDown'

export interface ServiceNotice {
  category: NoticeCategory
  title: string
  body: string
  about: string[]
}

export interface NotificationList {
  entries: ServiceNotification[]
  unreadCount: number
}

export interface LoadedProfile {
  profileId: string
  entries: ServiceNotification[]
  unreadCount: number
}

type Entry = Record<string, unknown>

const isEntry = (value: unknown): value is Entry => typeof value === 'object' && value !== null && !Array.isArray(value)
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '')
const aboutKeys = ['runId', 'roadmapRunId', 'sessionId', 'taskId']

export function notificationIdentity(entry: Pick<ServiceNotification, 'serviceProfileId' | 'id'>): string {
  return `${entry.serviceProfileId}:${entry.id}`
}

/** A service's notification record tagged with its profile, or null without a text id. */
export function parseNotification(value: unknown, profile: { id: string, name: string }): ServiceNotification | null {
  if (!isEntry(value) || typeof value.id !== 'string' || !value.id) return null
  return {
    id: value.id,
    type: textOf(value.type),
    title: textOf(value.title),
    message: textOf(value.message),
    createdAt: textOf(value.createdAt),
    readAt: typeof value.readAt === 'string' && value.readAt ? value.readAt : null,
    data: isEntry(value.data) ? value.data : {},
    serviceProfileId: profile.id,
    serviceProfileName: profile.name,
  }
}

/** The alert of a service notification, or null when it raises none. */
export function serviceNotice(notification: Pick<ServiceNotification, 'type' | 'title' | 'message' | 'data'>, fallbackTitle = 'Quorbital'): ServiceNotice | null {
  const kind = notification.data.kind
  let category: NoticeCategory | null = null
  if (notification.type === 'escalation') category = 'decisions'
  else if (notification.type === 'error' || kind === 'run_ended') category = 'ended'
  else if (kind === 'task_execution_budget' || kind === 'research_auto_budget') category = 'budget'
  if (!category) return null
  return {
    category,
    title: notification.title || fallbackTitle,
    body: notification.message || '',
    about: aboutKeys.map(key => notification.data[key]).filter((id): id is string => typeof id === 'string' && !!id),
  }
}

/** The alert of a thread that waits for a tool-call decision. */
export function researchToolCallNotice(data: unknown, texts: { aThread: string, waiting: string }): ServiceNotice {
  const entry = isEntry(data) ? data : {}
  const sessionId = textOf(entry.sessionId)
  return {
    category: 'decisions',
    title: textOf(entry.sessionTitle).trim() || texts.aThread,
    body: texts.waiting,
    about: sessionId ? [sessionId] : [],
  }
}

/** Puts a new notification first unless its identity is listed; answers whether it was added. */
export function withNewNotification(list: NotificationList, entry: ServiceNotification): { list: NotificationList, added: boolean } {
  const identity = notificationIdentity(entry)
  if (list.entries.some(existing => notificationIdentity(existing) === identity)) return { list, added: false }
  return { list: { entries: [entry, ...list.entries], unreadCount: list.unreadCount + (entry.readAt ? 0 : 1) }, added: true }
}

function newestFirst(left: ServiceNotification, right: ServiceNotification): number {
  return (Date.parse(right.createdAt) || 0) - (Date.parse(left.createdAt) || 0)
}

/** The loaded entries replace those of the same identity; the rest stay. */
export function withLoadedNotifications(list: NotificationList, loaded: LoadedProfile[]): NotificationList {
  const fresh = loaded.flatMap(profile => profile.entries)
  const freshIdentities = new Set(fresh.map(notificationIdentity))
  const kept = list.entries.filter(entry => !freshIdentities.has(notificationIdentity(entry)))
  const unread = loaded.reduce((sum, profile) => sum + profile.unreadCount, 0) + kept.filter(entry => !entry.readAt).length
  return { entries: [...fresh, ...kept].sort(newestFirst), unreadCount: unread }
}

/** An unread entry marked read at `readAt`; the count never goes below 0. */
export function withNotificationRead(list: NotificationList, identity: string, readAt: string): NotificationList {
  const target = list.entries.find(entry => notificationIdentity(entry) === identity)
  if (!target || target.readAt) return list
  return {
    entries: list.entries.map(entry => (entry === target ? { ...entry, readAt } : entry)),
    unreadCount: Math.max(0, list.unreadCount - 1),
  }
}

/** After clearing: the entries of the profiles whose delete succeeded go, the rest stay and are counted again. */
export function withProfilesCleared(list: NotificationList, clearedProfileIds: string[]): NotificationList {
  const cleared = new Set(clearedProfileIds)
  const entries = list.entries.filter(entry => !cleared.has(entry.serviceProfileId))
  return { entries, unreadCount: entries.filter(entry => !entry.readAt).length }
}

/** The bell's badge: nothing at 0, the count up to 99, else "99+". */
export function unreadBadge(count: number): string {
  if (count <= 0) return ''
  return count > 99 ? '99+' : String(count)
}

/**
 * The view the native notifier compares against: the route's full path, and the thread a drawer
 * shows outside the address, so that its banners wait while the user looks at it.
 */
export function notificationViewPath(fullPath: string, drawerThreadId: string | null): string {
  if (!drawerThreadId || fullPath.includes(drawerThreadId)) return fullPath
  return `${fullPath}#thread=${drawerThreadId}`
}
