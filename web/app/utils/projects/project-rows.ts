import type { Project } from '../../stores/projects'
import type { ServiceProjects } from '../../stores/service-projects'
import type { ActivitySnapshot } from '../activity/activity-snapshot'
import { projectActivityCounts } from '../activity/activity-items'

// One table row per project of every service, with its run counts from that service's activity.

export type ProjectMoveKind = 'share' | 'private' | 'move'
export type ProjectPlace = 'ideas' | 'plan' | 'progress' | 'settings'

export interface ProjectRow {
  key: string
  profileId: string
  serviceName: string
  active: boolean
  project: Project
  runs: { needsYou: number, running: number }
  moves: ProjectMoveKind[]
}

type SnapshotOf = (profileId: string) => ActivitySnapshot | null | undefined

export function projectRowsOf(service: ServiceProjects, snapshotOf: SnapshotOf): ProjectRow[] {
  const snapshot = snapshotOf(service.profileId)
  return service.projects.map(project => ({
    key: `${service.profileId}:${project.id}`,
    profileId: service.profileId,
    serviceName: service.serviceName,
    active: service.active,
    project,
    runs: projectActivityCounts(snapshot, project.id),
    moves: [],
  }))
}

export function projectRows(services: ServiceProjects[], snapshotOf: SnapshotOf): ProjectRow[] {
  return services.flatMap(service => projectRowsOf(service, snapshotOf))
}
