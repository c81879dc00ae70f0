import { getCurrentScope, onScopeDispose, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '~~/i18n/translate'
import { useServiceEventStream } from '../useServiceEventStream'
import { isRecord } from '../../utils/execution/task-run'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../../utils/service-errors'
import type { StepTry } from '../../utils/step-rules'

// The tries of one step, newest first, 50 at a time: read again from the start whenever one of its
// runs changes, and an answer for a step that is no longer shown is dropped.

export const triesPageSize = 50

function tryOf(value: unknown): StepTry | null {
  if (!isRecord(value)) return null
  const runId = typeof value.runId === 'string' ? value.runId : typeof value.id === 'string' ? value.id : null
  return runId ? { ...(value as Omit<StepTry, 'runId'>), runId } : null
}

export function useStepTries(projectId: MaybeRefOrGetter<string | null>, taskId: MaybeRefOrGetter<string | null>) {
  const tries = shallowRef<StepTry[]>([])
  const hasMore = ref(false)
  const loading = ref(false)
  const error = ref<string | null>(null)
  let generation = 0

  async function read(fromStart: boolean): Promise<void> {
    const project = toValue(projectId)
    const task = toValue(taskId)
    if (!project || !task) return
    const started = ++generation
    loading.value = true
    const offset = fromStart ? 0 : tries.value.length
    try {
      const answer = await serviceApi().api<unknown>(servicePath`/task-executions/projects/${project}/tasks/${task}/runs`, { query: { limit: triesPageSize, offset } })
      if (started !== generation || project !== toValue(projectId) || task !== toValue(taskId)) return
      const page = (isRecord(answer) && Array.isArray(answer.data) ? answer.data : []).map(tryOf).filter((entry): entry is StepTry => !!entry)
      tries.value = fromStart ? page : [...tries.value, ...page.filter(entry => !tries.value.some(known => known.runId === entry.runId))]
      hasMore.value = isRecord(answer) && answer.hasMore === true
      error.value = null
    } catch (failure) {
      if (started === generation && !(failure instanceof StaleServiceProfileResponseError)) error.value = apiErrorText(failure, translateMessage('plan.tries.readError'))
    } finally {
      if (started === generation) loading.value = false
    }
  }

  watch(() => [toValue(projectId), toValue(taskId)], () => {
    tries.value = []
    hasMore.value = false
    error.value = null
    void read(true)
  }, { immediate: true })

  const stream = useServiceEventStream()
  const stop = stream.onEvent('task-execution-lifecycle', (event) => {
    const data = isRecord(event.data) ? event.data : {}
    if (data.projectId === toValue(projectId) && data.taskId === toValue(taskId)) void read(true)
  })
  if (getCurrentScope()) onScopeDispose(stop)

  return { tries, hasMore, loading, error, reload: () => read(true), more: () => read(false) }
}
