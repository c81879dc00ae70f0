import { ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'

// A run's debug record, loaded when the run is shown or changes and when the user asks; a failed
// load keeps the record it had and is never retried by itself.

export const timelineFailure = 'The timeline could not be loaded'

export function useRunDebug(runId: MaybeRefOrGetter<string | null | undefined>) {
  const record = ref<Record<string, unknown> | null>(null)
  const loading = ref(false)
  const error = ref<string | null>(null)
  let generation = 0

  async function load(): Promise<void> {
    const id = toValue(runId)
    const mine = ++generation
    if (!id) {
      record.value = null
      return
    }
    loading.value = true
    error.value = null
    try {
      const answer = await serviceApi().api<Record<string, unknown>>(servicePath`/task-executions/${id}/debug`)
      if (mine === generation) record.value = answer
    } catch (failure) {
      if (mine === generation) error.value = apiErrorText(failure, timelineFailure)
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  watch(() => toValue(runId), (now, before) => {
    if (now !== before) record.value = null
    void load()
  }, { immediate: true })

  return { record, loading, error, load }
}
