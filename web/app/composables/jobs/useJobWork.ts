import { ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '~~/i18n/translate'
import type { WorkEntry } from '../../utils/jobs/work-timeline'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../../utils/service-errors'

// What one job did, read page by page after the last cursor. One read runs at a time and a second
// call joins it; a newer `updatedAt` of the job reads the entries that came since. A page whose
// cursor does not move past the one sent ends the reading with what was read so far.

interface WorkPage {
  entries?: unknown
  cursor?: unknown
  hasMore?: unknown
}

export class StuckCursorError extends Error {}

export function useJobWork(
  projectId: MaybeRefOrGetter<string | null | undefined>,
  jobId: MaybeRefOrGetter<string | null | undefined>,
  updatedAt: MaybeRefOrGetter<string | null | undefined> = () => undefined,
) {
  const entries = shallowRef<WorkEntry[]>([])
  const loading = ref(false)
  const loaded = ref(false)
  const error = ref<string | null>(null)
  let cursor = 0
  let running: Promise<void> | null = null
  let generation = 0

  async function readPages(project: string, job: string, started: number): Promise<void> {
    for (;;) {
      const after = cursor
      const page = await serviceApi().api<WorkPage>(servicePath`/projects/${project}/jobs/${job}/work`, { query: { after } })
      if (started !== generation) return
      const got = Array.isArray(page?.entries) ? page.entries as WorkEntry[] : []
      if (got.length) entries.value = [...entries.value, ...got]
      const next = typeof page?.cursor === 'number' ? page.cursor : after
      if (page?.hasMore && next <= after) throw new StuckCursorError()
      cursor = Math.max(cursor, next)
      if (!page?.hasMore) return
    }
  }

  function load(): Promise<void> {
    if (running) return running
    const project = toValue(projectId)
    const job = toValue(jobId)
    if (!project || !job) return Promise.resolve()
    const started = generation
    loading.value = true
    running = readPages(project, job, started)
      .then(() => {
        if (started === generation) error.value = null
      })
      .catch((failure) => {
        if (started !== generation || failure instanceof StaleServiceProfileResponseError) return
        error.value = failure instanceof StuckCursorError
          ? translateMessage('jobs.errors.workRead')
          : apiErrorText(failure, translateMessage('jobs.errors.workRead'))
      })
      .finally(() => {
        if (started !== generation) return
        loading.value = false
        loaded.value = true
        running = null
      })
    return running
  }

  function reset(): void {
    generation++
    running = null
    cursor = 0
    entries.value = []
    loaded.value = false
    loading.value = false
    error.value = null
  }

  watch(() => [toValue(projectId), toValue(jobId)], reset)
  watch(() => toValue(updatedAt), (now, before) => {
    if (loaded.value && now !== before) void load()
  })

  return { entries, loading, loaded, error, load, reset }
}
