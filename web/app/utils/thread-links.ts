// Thread links inside the current project open the conversation drawer instead of the thread page.

import { projectIdFromPath } from './project-context'
import { threadIdOfPath } from './workspace-views'

export interface ThreadLinkContext {
  /** A conversation drawer is mounted in the layout's host. */
  drawerMounted: boolean
  currentProjectId: string | null
  knownProject(projectId: string): boolean
  hasThreadTab(projectId: string, sessionId: string): boolean
}

const projectThreadPath = /^\/projects\/[^/]+\/threads\/[^/]+\/?$/

/**
 * The session a navigation should open in the drawer, or null when the navigation proceeds: only
 * for /projects/{project}/threads/{session} (not "new") from another named route, in the current
 * and known project, without a tab of that thread, and while a drawer is mounted.
 */
export function threadLinkForDrawer(toPath: string, fromName: unknown, toName: unknown, context: ThreadLinkContext): string | null {
  if (!context.drawerMounted || !fromName || fromName === toName) return null
  const path = toPath.split(/[?#]/, 1)[0]!
  if (!projectThreadPath.test(path)) return null
  const projectId = projectIdFromPath(path)
  const sessionId = threadIdOfPath(path)
  if (!projectId || !sessionId || sessionId === 'new') return null
  if (projectId !== context.currentProjectId || !context.knownProject(projectId)) return null
  return context.hasThreadTab(projectId, sessionId) ? null : sessionId
}
