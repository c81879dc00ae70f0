import { computed, type WritableComputedRef } from 'vue'
import { useNavigationStore } from '../stores/navigation'

/** The project the current route belongs to, or null: the navigation store's current project. */
export function useCurrentProjectId(): WritableComputedRef<string | null> {
  const navigation = useNavigationStore()
  return computed({
    get: () => navigation.currentProject,
    set: projectId => navigation.setProjectContext(projectId),
  })
}
