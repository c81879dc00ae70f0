import { ref, toValue, type MaybeRefOrGetter } from 'vue'
import { followUpTask } from '../../utils/execution/run-panel'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'

// Follow-up tasks made from the findings of a run's automatic review: one creation at a time, and
// a finding that became a task stays created.

export const followUpFailure = 'The follow-up task could not be created'

export function useFollowUpTasks(projectId: MaybeRefOrGetter<string | null | undefined>, snapshot: MaybeRefOrGetter<unknown>) {
  const creating = ref<number | null>(null)
  const created = ref<ReadonlySet<number>>(new Set())
  const error = ref<string | null>(null)

  /** Creates the task of the finding at `index`; answers whether it was created. */
  async function create(index: number, finding: string): Promise<boolean> {
    const project = toValue(projectId)
    if (!project || creating.value !== null || created.value.has(index)) return false
    creating.value = index
    error.value = null
    try {
      await serviceApi().api(servicePath`/tasks`, { method: 'POST', body: { ...followUpTask(finding, project, toValue(snapshot)) } })
      created.value = new Set([...created.value, index])
      return true
    } catch (failure) {
      error.value = apiErrorText(failure, followUpFailure)
      return false
    } finally {
      creating.value = null
    }
  }

  return { creating, created, error, create }
}
