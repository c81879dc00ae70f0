import { encodedSegment, projectPlacePath } from './last-places'

// Addresses of earlier versions of the interface, sent on to the pages that replaced them.

export interface AddressRedirect {
  path: string
  query: Record<string, string>
}

type Rest = (match: RegExpExecArray, base: string, project: string) => AddressRedirect | null

const to = (path: string, query: Record<string, string> = {}): AddressRedirect => ({ path, query })

function decoded(segment: string): string {
  try {
    return decodeURIComponent(segment)
  } catch {
    return segment
  }
}

// The rest of an old project address, first match wins; no match sends it to the ideas place.
const projectRests: Array<[RegExp, Rest]> = [
  [/^(?:|\/dashboard|\/knowledge|\/info|\/edit|\/insights)$/, (_m, base) => to(`${base}/ideas`)],
  [/^\/insights\/([^/]+)$/, (m, base) => to(`${base}/ideas/${m[1]}`)],
  [/^\/(?:plan|specifications|tasks)$/, (_m, base) => to(`${base}/plan`)],
  [/^\/roadmaps$/, (_m, base) => to(`${base}/progress`)],
  [/^\/kanban$/, (_m, _base, project) => to(`/projects/${project}/tasks/kanban`)],
  [/^\/execution-queue$/, (_m, _base, project) => to(`/projects/${project}/reports/execution-queue`)],
  [/^\/specifications\/[^/]+\/milestones\/([^/]+)(?:\/roadmap|\/edit)?$/, (m, base) => to(`${base}/plan`, { item: `milestone:${decoded(m[1]!)}` })],
  [/^\/specifications\/([^/]+)(?:\/view|\/edit)?$/, (m, base) => to(`${base}/plan`, { target: decoded(m[1]!) })],
  [/^\/specifications\/[^/]+\/milestones$/, (_m, base) => to(`${base}/plan`)],
  [/^\/tasks\/kanban$/, () => null],
  [/^\/tasks\/([^/]+)(?:\/edit|\/todo\/[^/]+)?$/, (m, base) => to(`${base}/steps/${m[1]}`)],
  [/^\/(?:config|files|reports|threads)(?:\/|$)/, () => null],
]

const rememberedPlaceAddress = /^\/projects\/([^/]+)(?:\/dashboard)?\/*$/
const projectAddress = /^\/projects\/([^/]+)(\/.*)?$/

/**
 * Where an old address now lives, or null when it is a current one. `path` is the address's path
 * as the router holds it (segments still encoded); `rememberedPlace` reads a project's last place.
 */
export function oldAddressRedirect(path: string, rememberedPlace: (projectId: string) => string | null): AddressRedirect | null {
  const trimmed = path.replace(/\/+$/, '') || '/'
  if (trimmed === '/projects/create') return null
  const remembered = rememberedPlaceAddress.exec(path)
  if (remembered) return to(projectPlacePath(remembered[1]!, rememberedPlace(remembered[1]!)))
  if (trimmed === '/v2') return to('/')
  if (trimmed.startsWith('/v2/threads/')) return to(trimmed.slice('/v2'.length))
  const project = projectAddress.exec(trimmed)
  if (!project) return null
  const id = encodedSegment(project[1]!)
  const base = `/v2/projects/${id}`
  const rest = project[2] ?? ''
  for (const [pattern, target] of projectRests) {
    const match = pattern.exec(rest)
    if (match) return target(match, base, id)
  }
  return to(`${base}/ideas`)
}
