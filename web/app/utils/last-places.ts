// The place of each project the user was last in (ideas, plan or progress), kept in browser storage
// under the project id as it appears in the address.

export const lastPlaceKeyPrefix = 'quorbital:last-place:v1:'

export const projectPlaces = ['ideas', 'plan', 'progress'] as const
export type ProjectPlace = typeof projectPlaces[number]

const placePathPattern = /^\/v2\/projects\/([^/]+)\/(ideas|plan|progress)\/?$/

function isProjectPlace(value: unknown): value is ProjectPlace {
  return typeof value === 'string' && (projectPlaces as readonly string[]).includes(value)
}

/** The project and place a path shows, when it is one of the three place pages. */
export function placeOfPath(path: string): { projectId: string, place: ProjectPlace } | null {
  const match = placePathPattern.exec(path)
  return match ? { projectId: match[1]!, place: match[2] as ProjectPlace } : null
}

/** A project id taken from an address, in its encoded form for a path segment. */
export function encodedSegment(segment: string): string {
  try {
    return encodeURIComponent(decodeURIComponent(segment))
  } catch {
    return encodeURIComponent(segment)
  }
}

/** The path of a project's place; an unknown or missing place is its ideas place. */
export function projectPlacePath(projectId: string, place: unknown): string {
  return `/v2/projects/${encodedSegment(projectId)}/${isProjectPlace(place) ? place : 'ideas'}`
}

export function readLastPlace(projectId: string): string | null {
  try {
    return window.localStorage.getItem(lastPlaceKeyPrefix + projectId)
  } catch {
    return null
  }
}

/** Remembers the place a path shows; other paths leave what is stored. */
export function recordLastPlace(path: string): void {
  const shown = placeOfPath(path)
  if (!shown) return
  try {
    window.localStorage.setItem(lastPlaceKeyPrefix + shown.projectId, shown.place)
  } catch {
    // Without storage every project opens on its ideas place.
  }
}

/** Where a project opens: its remembered place, else its ideas place. */
export function lastPlacePath(projectId: string): string {
  return projectPlacePath(projectId, readLastPlace(projectId))
}
