import { defineStore } from 'pinia'
import { computed } from 'vue'
import { profileScopedState } from '../utils/profile-scoped-state'

// Which project the user is in, per service profile; the route sets it after each navigation.
export const useNavigationStore = defineStore('navigation', () => {
  const currentProject = profileScopedState<string | null>('navigation', 'current-project', () => null)
  const isGlobalView = computed(() => !currentProject.value)

  function setProjectContext(projectId: string | null | undefined): void {
    currentProject.value = projectId || null
  }

  function clearProjectContext(): void {
    currentProject.value = null
  }

  return { currentProject, isGlobalView, setProjectContext, clearProjectContext }
})
