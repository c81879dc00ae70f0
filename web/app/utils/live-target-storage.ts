import { servicePath } from './service-address'

// What the Live window reads to know which project the main window shows.

export const liveProjectKey = 'quorbital:live-project:v1'

export interface LiveProject {
  id: string
  name: string
}

/** Remembers the project the main window shows; a storage that refuses it is ignored. */
export function rememberLiveProject(project: LiveProject): void {
  try {
    window.localStorage.setItem(liveProjectKey, JSON.stringify({ id: project.id, name: project.name }))
  } catch {
    // The Live window then keeps the project it knew.
  }
}

// The thread the Live window talks to: the current one (the thread open in the main window) and
// the last one remembered. An unreadable or invalid record counts as absent.

export const liveTargetKeys = {
  current: 'quorbital:live-target:v1:current',
  last: 'quorbital:live-target:v1:last',
} as const

export interface LiveTarget {
  sessionId: string
  projectId?: string
  title: string
}

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== ''

function readJson(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key)
    return text === null ? null : JSON.parse(text)
  } catch {
    return null
  }
}

/** The stored target, or null; an empty title reads as `fallbackTitle`. */
export function readLiveTarget(which: keyof typeof liveTargetKeys, fallbackTitle: string): LiveTarget | null {
  const stored = readJson(liveTargetKeys[which]) as Record<string, unknown> | null
  if (!stored || typeof stored !== 'object' || !nonEmptyText(stored.sessionId)) return null
  return {
    sessionId: stored.sessionId,
    ...(nonEmptyText(stored.projectId) ? { projectId: stored.projectId } : {}),
    title: nonEmptyText(stored.title) ? stored.title : fallbackTitle,
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value))
  } catch {
    // The Live window then keeps the thread it knew.
  }
}

export function rememberLiveTarget(target: LiveTarget): void {
  const record = { sessionId: target.sessionId, ...(target.projectId ? { projectId: target.projectId } : {}), title: target.title }
  writeJson(liveTargetKeys.current, record)
  writeJson(liveTargetKeys.last, record)
}

/** Forgets the current target when it still names that thread. */
export function forgetLiveTarget(sessionId: string): void {
  if (readLiveTarget('current', '')?.sessionId !== sessionId) return
  try {
    window.localStorage.removeItem(liveTargetKeys.current)
  } catch {
    // Nothing to forget without storage.
  }
}

export function readLiveProject(): LiveProject | null {
  const stored = readJson(liveProjectKey) as Record<string, unknown> | null
  if (!stored || typeof stored !== 'object' || !nonEmptyText(stored.id) || typeof stored.name !== 'string') return null
  return { id: stored.id, name: stored.name }
}

/** The main window's path of a target's thread, each id one path segment; null for an id that cannot be one. */
export function liveTargetPath(target: LiveTarget): string | null {
  try {
    return target.projectId ? servicePath`/projects/${target.projectId}/threads/${target.sessionId}` : servicePath`/threads/${target.sessionId}`
  } catch {
    return null
  }
}

/** The ideas page of a project, where a note said aloud is kept. */
export function liveIdeasPath(projectId: string): string | null {
  try {
    return servicePath`/v2/projects/${projectId}/ideas`
  } catch {
    return null
  }
}
