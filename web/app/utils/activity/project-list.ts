// Ordering and searching of project lists.

export interface ListedProject {
  name?: string
  description?: string | null
  purpose?: string | null
  updatedAt?: string | null
  createdAt?: string | null
}

// Any key but `name` orders by last activity, newest first.
export type ProjectSort = 'name' | 'activity' | 'newest'

function sortProjects<T extends ListedProject>(projects: T[], order: ProjectSort): T[] {
  const copy = projects.slice()
  if (order === 'name') return copy.sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''))
  const stamp = (project: T) => project.updatedAt || project.createdAt || ''
  return copy.sort((a, b) => (stamp(a) < stamp(b) ? 1 : stamp(a) > stamp(b) ? -1 : 0))
}

function matchesProjectSearch(project: ListedProject, search: string): boolean {
  const wanted = search.trim().toLowerCase()
  if (!wanted) return true
  return [project.name, project.description, project.purpose].some(field => typeof field === 'string' && field.toLowerCase().includes(wanted))
}

export const projectListHelpers = { sortProjects, matchesProjectSearch }
export { matchesProjectSearch, sortProjects }
