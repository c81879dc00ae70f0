import { toValue, type MaybeRefOrGetter } from 'vue'
import { useResearchDialogController } from '../useResearchDialogController'
import { useProjectsStore, type Project } from '../../stores/projects'
import type { Task } from '../../stores/tasks'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'

// Opens the conversation dialog of a task's project on one thread, about the task: mode
// "consultant", the task as target and as `currentTask`, the project as given, else as listed,
// else read.
export function useTaskConversation(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const dialog = useResearchDialogController(projectId)
  const projects = useProjectsStore()

  async function projectOf(given?: Project | null): Promise<Project | null> {
    const id = toValue(projectId)
    if (given || !id) return given ?? null
    const listed = projects.projects.find(candidate => candidate.id === id)
    if (listed) return listed
    try {
      return await serviceApi().api<Project>(servicePath`/projects/${id}`)
    } catch {
      // The dialog also works without the project's record.
      return null
    }
  }

  async function openOnThread(task: Task, sessionId: string, options: { project?: Project | null, onUpdated?: (value: unknown) => void } = {}): Promise<void> {
    const project = await projectOf(options.project)
    dialog.openResearch({
      project, sessionId, mode: 'consultant', target: { kind: 'task', id: task.id }, currentTask: task,
      ...(options.onUpdated ? { onUpdated: options.onUpdated } : {}),
    })
  }

  return { openOnThread }
}
