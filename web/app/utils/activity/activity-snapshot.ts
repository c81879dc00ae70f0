export interface ActivityProject {
  projectId: string
  projectName?: unknown
  roadmaps: unknown[]
  taskRuns: unknown[]
  [field: string]: unknown
}

export interface ActivitySnapshot {
  generatedAt: string
  projects: ActivityProject[]
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function isActivityProject(value: unknown): value is ActivityProject {
  return isRecord(value) && typeof value.projectId === 'string' && Array.isArray(value.roadmaps) && Array.isArray(value.taskRuns)
}

/** A service's activity answer, or null when it is not one; malformed projects are left out. */
export function parseActivitySnapshot(value: unknown): ActivitySnapshot | null {
  if (!isRecord(value) || !Array.isArray(value.projects) || typeof value.generatedAt !== 'string') return null
  return { generatedAt: value.generatedAt, projects: value.projects.filter(isActivityProject) }
}
