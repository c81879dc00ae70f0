import { ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'

export interface TaskLatestRun {
  id?: string
  sessionId?: string | null
  [field: string]: unknown
}

// The latest run of a task, read whenever the task changes; an older answer is dropped and a
// failure counts as no run.
export function useTaskLatestRun(projectId: MaybeRefOrGetter<string | null | undefined>, taskId: MaybeRefOrGetter<string | null | undefined>) {
  const run = ref<TaskLatestRun | null>(null)
  let generation = 0

  async function read(): Promise<void> {
    const mine = ++generation
    const project = toValue(projectId)
    const task = toValue(taskId)
    run.value = null
    if (!project || !task) return
    try {
      const answer = await serviceApi().api<{ run?: TaskLatestRun | null }>(servicePath`/projects/${project}/tasks/${task}/task-execution`)
      if (mine === generation) run.value = answer?.run ?? null
    } catch {
      if (mine === generation) run.value = null
    }
  }

  watch(() => [toValue(projectId), toValue(taskId)], () => void read(), { immediate: true })
  return { run, read }
}
