import { useNavigationStore } from '../stores/navigation'
import type { ProjectPlace, ProjectRow } from '../utils/projects/project-rows'
import { workspacePaths } from '../utils/workspace-paths'
import { useServiceAuth } from './useServiceAuth'

/**
 * Opens a project row: a row of another service switches to that service first; the project's
 * dashboard address leads to its last place unless a place is asked for.
 */
export function useProjectRowOpener(): (row: ProjectRow, place?: ProjectPlace) => Promise<void> {
  const auth = useServiceAuth()
  const navigation = useNavigationStore()
  return async (row, place) => {
    if (!row.active && !(await auth.activateServiceProfile(row.profileId).catch(() => false))) return
    navigation.setProjectContext(row.project.id)
    await navigateTo(place ? workspacePaths.placePath(row.project.id, place) : `/projects/${encodeURIComponent(row.project.id)}/dashboard`)
  }
}
