import { computed, onScopeDispose, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '~~/i18n/translate'
import { buildJobTree, flattenJobs, type Job } from '../../utils/jobs/job-helpers'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../../utils/service-errors'
import { useServiceEventStream } from '../useServiceEventStream'

// The jobs of a project (its last day) or of one thread, kept current by "jobs:changed" and read
// again after each reconnection. An answer that comes back after the ids changed is dropped.

interface JobsChanged {
  projectId?: string
  sessionId?: string | null
  jobs?: unknown
}

interface JobSource {
  ids: () => { projectId: string, sessionId?: string } | null
  read: (ids: { projectId: string, sessionId?: string }) => Promise<unknown>
  commandPath: (ids: { projectId: string, sessionId?: string }, jobId: string) => string
  concerns: (event: JobsChanged, ids: { projectId: string, sessionId?: string }) => boolean
  readError: string
}

const listOf = (answer: unknown): unknown[] => {
  const data = (answer as { data?: unknown } | null)?.data
  return Array.isArray(data) ? data : Array.isArray(answer) ? answer : []
}

function useJobs(source: JobSource) {
  const jobs = shallowRef<Record<string, Job>>({})
  const loading = ref(false)
  const error = ref<string | null>(null)
  const commanding = ref<Record<string, boolean>>({})
  const roots = computed(() => buildJobTree(Object.values(jobs.value)))
  const stream = useServiceEventStream()
  let generation = 0
  const key = () => JSON.stringify(source.ids())

  async function refresh(): Promise<void> {
    const ids = source.ids()
    const started = ++generation
    if (!ids) {
      jobs.value = {}
      error.value = null
      loading.value = false
      return
    }
    loading.value = true
    try {
      const answer = await source.read(ids)
      if (started !== generation) return
      jobs.value = Object.fromEntries(flattenJobs(listOf(answer)).map(job => [job.id, job]))
      error.value = null
    } catch (failure) {
      if (started !== generation || failure instanceof StaleServiceProfileResponseError) return
      error.value = apiErrorText(failure, source.readError)
    } finally {
      if (started === generation) loading.value = false
    }
  }

  async function command(jobId: string, verb: string, args: Record<string, unknown> = {}, reason?: string): Promise<string | undefined> {
    const ids = source.ids()
    if (!ids) return translateMessage('jobs.errors.command')
    commanding.value = { ...commanding.value, [jobId]: true }
    try {
      await serviceApi().api(source.commandPath(ids, jobId), { method: 'POST', body: { verb, args, ...(reason ? { reason } : {}) } })
      return undefined
    } catch (failure) {
      return apiErrorText(failure, translateMessage('jobs.errors.command'))
    } finally {
      const { [jobId]: _done, ...rest } = commanding.value
      commanding.value = rest
    }
  }

  function applyChange(event: JobsChanged | undefined): void {
    const ids = source.ids()
    if (!ids || !event || !source.concerns(event, ids) || !Array.isArray(event.jobs) || event.jobs.length === 0) return
    const changed = flattenJobs(event.jobs)
    if (!changed.length) return
    jobs.value = { ...jobs.value, ...Object.fromEntries(changed.map(job => [job.id, job])) }
  }

  const stopEvents = stream.onEvent<JobsChanged>('jobs:changed', event => applyChange(event.data as JobsChanged | undefined))
  const stopWatch = watch([key, () => stream.reconnectGeneration.value], () => void refresh())
  if (!stream.isConnected.value) void stream.connect()
  void refresh()
  onScopeDispose(() => {
    stopEvents()
    stopWatch()
    generation++
  })

  return { jobs, roots, loading, error, commanding, refresh, command }
}

export function useProjectJobs(projectId: MaybeRefOrGetter<string | null | undefined>) {
  return useJobs({
    ids: () => {
      const project = toValue(projectId)
      return project ? { projectId: project } : null
    },
    read: ({ projectId: project }) => serviceApi().api<unknown>(servicePath`/projects/${project}/jobs`, { query: { hours: 24 } }),
    commandPath: ({ projectId: project }, jobId) => servicePath`/projects/${project}/jobs/${jobId}/commands`,
    concerns: (event, ids) => event.projectId === ids.projectId,
    readError: translateMessage('jobs.errors.projectRead'),
  })
}

export function useThreadJobs(projectId: MaybeRefOrGetter<string | null | undefined>, sessionId: MaybeRefOrGetter<string | null | undefined>) {
  return useJobs({
    ids: () => {
      const project = toValue(projectId)
      const thread = toValue(sessionId)
      return project && thread ? { projectId: project, sessionId: thread } : null
    },
    read: ({ projectId: project, sessionId: thread }) => serviceApi().api<unknown>(servicePath`/projects/${project}/threads/${thread!}/jobs`),
    commandPath: ({ projectId: project, sessionId: thread }, jobId) => servicePath`/projects/${project}/threads/${thread!}/jobs/${jobId}/commands`,
    concerns: (event, ids) => event.projectId === ids.projectId && event.sessionId === ids.sessionId,
    readError: translateMessage('jobs.errors.threadRead'),
  })
}
