// Keys that keep a project's thread pages alive: each new thread gets its own page, which stays with
// the thread once the thread has its id.

let counter = 0
const keys = new Map<string, string>()

interface ThreadRoute {
  params: Record<string, unknown>
}

const param = (route: ThreadRoute, name: string) => {
  const value = route.params[name]
  return typeof value === 'string' ? value : Array.isArray(value) && typeof value[0] === 'string' ? value[0] : ''
}

export function threadPageKey(route: ThreadRoute): string {
  const projectId = param(route, 'id')
  const sessionId = param(route, 'sessionId')
  if (sessionId === 'new') return `thread:${projectId}:new#${counter}`
  return keys.get(`${projectId}:${sessionId}`) ?? `thread:${projectId}:${sessionId}`
}

/** Called when the current new page got its thread, before its route is replaced. */
export function renewThreadPageKey(projectId: string, sessionId: string): void {
  keys.set(`${projectId}:${sessionId}`, `thread:${projectId}:new#${counter}`)
  counter += 1
}

export const freeThreadPageKey = 'draft-thread'
