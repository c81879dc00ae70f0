import { onMounted, onUnmounted, watch, type Ref } from 'vue'
import { useAppStore } from '../stores/app'
import { useKnowledgeStore } from '../stores/knowledge'
import { useProjectsStore } from '../stores/projects'

/**
 * What every project page relies on: the active service's projects, loaded when the layout mounts
 * and whenever the user enters a project, and the realtime handlers of the application state and
 * the project list and the notes.
 */
export function useWorkspaceStartup(projectId: Ref<string | null>): void {
  const app = useAppStore()
  const projects = useProjectsStore()
  const knowledge = useKnowledgeStore()

  function start(): void {
    // The store reports the failure; the project switcher then lists what it had.
    void projects.fetchProjects().catch(() => {})
    app.setupSSE()
    projects.setupSSE()
    knowledge.setupSSE()
  }

  onMounted(start)
  onUnmounted(() => knowledge.stopSSE())
  watch(projectId, (current, previous) => {
    if (current && current !== previous) start()
  })
}
