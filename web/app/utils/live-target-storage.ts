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
