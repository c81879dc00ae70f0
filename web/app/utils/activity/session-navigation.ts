/** Where a clicked desktop notification about a thread leads. */
export interface SessionNavigation {
  profileId: string
  sessionId: string
  projectId: string | null
}

/** The thread a notification action opens: only a "tap" whose `sessionNavigation` is well formed. */
export function sessionNavigationOf(action: { actionId: string, notification: { extra?: Record<string, unknown> } }): SessionNavigation | null {
  if (action.actionId !== 'tap') return null
  const value = action.notification.extra?.sessionNavigation
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null
  const { profileId, sessionId, projectId } = value as Record<string, unknown>
  if (typeof profileId !== 'string' || typeof sessionId !== 'string') return null
  if (projectId !== undefined && projectId !== null && typeof projectId !== 'string') return null
  return { profileId, sessionId, projectId: projectId ?? null }
}

export function sessionNavigationPath(navigation: SessionNavigation): string {
  const thread = `/threads/${encodeURIComponent(navigation.sessionId)}`
  return navigation.projectId === null ? thread : `/projects/${encodeURIComponent(navigation.projectId)}${thread}`
}
