import type { ServiceProjects, ServiceProjectsStatus } from '../../stores/service-projects'
import { matchesProjectSearch, sortProjects, type ProjectSort } from '../project-list-helpers'
import type { ProjectRow } from './project-rows'

// Which rows the projects list shows, and how it names the services beside them.

export interface ProjectListFilter {
  selected: string | null
  search: string
  needsYou: boolean
  sort: ProjectSort
}

/** The selected service when it is configured, else none (all services). */
export function selectedService(services: readonly ServiceProjects[], wanted: unknown): ServiceProjects | null {
  return typeof wanted === 'string' ? services.find(service => service.profileId === wanted) ?? null : null
}

/** The rows of the selected service (or all), matching the search, needing the user when asked, sorted. */
export function shownProjectRows(rows: readonly ProjectRow[], filter: ProjectListFilter): ProjectRow[] {
  const kept = rows
    .filter(row => filter.selected === null || row.profileId === filter.selected)
    .filter(row => matchesProjectSearch(row.project, filter.search))
    .filter(row => !filter.needsYou || row.runs.needsYou > 0)
  const byProject = new Map(kept.map(row => [row.project, row]))
  return sortProjects(kept.map(row => row.project), filter.sort).map(project => byProject.get(project)!)
}

export const readyServiceCount = (services: readonly ServiceProjects[]) => services.filter(service => service.status === 'ready').length

export interface ServiceDot { color: string, labelKey: string }

const dots: Record<ServiceProjectsStatus, ServiceDot> = {
  'signed-out': { color: 'bg-warning', labelKey: 'projects.list.dot.signedOut' },
  'unavailable': { color: 'bg-error', labelKey: 'projects.list.dot.notAnswering' },
  'loading': { color: 'bg-muted', labelKey: 'projects.list.dot.reading' },
  'ready': { color: 'bg-success', labelKey: 'projects.list.dot.connected' },
}

export const serviceDot = (status: ServiceProjectsStatus): ServiceDot => dots[status]

/** The services the all-services view names as missing: signed out or not answering. */
export const missingServices = (services: readonly ServiceProjects[]) =>
  services.filter(service => service.status === 'signed-out' || service.status === 'unavailable')
