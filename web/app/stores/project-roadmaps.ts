import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import { isRoadmapRun, type RoadmapExecution } from '../utils/execution/roadmap-run'
import { isRecord } from '../utils/execution/task-run'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../utils/service-errors'

// The roadmap runs of one project, read at most every 4 s while someone holds the store.

export const roadmapsThrottleMs = 4000
export const roadmapsLoadFailure = 'Roadmaps could not be loaded'

const activeStatuses = new Set(['queued', 'running', 'paused', 'blocked'])

export const useProjectRoadmapsStore = defineStore('project-roadmaps', () => {
  const roadmaps = shallowRef<RoadmapExecution[]>([])
  const busy = ref(false)
  const error = ref<string | null>(null)
  const projectId = ref<string | null>(null)
  const active = computed(() => roadmaps.value.filter(run => typeof run.status === 'string' && activeStatuses.has(run.status)))
  const finished = computed(() => roadmaps.value.filter(run => !(typeof run.status === 'string' && activeStatuses.has(run.status))))
  const loading = computed(() => busy.value && roadmaps.value.length === 0)

  let holders = 0
  let lastLoadStartedAt = Number.NEGATIVE_INFINITY
  let timer: ReturnType<typeof setTimeout> | null = null
  let running = false
  let again = false
  let generation = 0
  let subscriptions: Array<() => void> = []

  function clearTimer(): void {
    if (timer) clearTimeout(timer)
    timer = null
  }

  async function load(): Promise<void> {
    timer = null
    const project = projectId.value
    if (!project || holders === 0) return
    if (running) {
      again = true
      return
    }
    running = true
    busy.value = true
    lastLoadStartedAt = Date.now()
    const started = generation
    try {
      const answer = await serviceApi().api<{ data?: unknown }>(servicePath`/projects/${project}/roadmap-executions`)
      if (started !== generation) return
      roadmaps.value = (isRecord(answer) && Array.isArray(answer.data) ? answer.data : []).filter(isRoadmapRun)
      error.value = null
    } catch (failure) {
      if (started === generation && !(failure instanceof StaleServiceProfileResponseError)) error.value = apiErrorText(failure, roadmapsLoadFailure)
    } finally {
      running = false
      busy.value = false
      if (again) {
        again = false
        schedule()
      }
    }
  }

  /** One load, no sooner than the throttle after the previous one started. */
  function schedule(): void {
    if (!projectId.value || holders === 0) return
    if (running) {
      again = true
      return
    }
    if (timer) return
    timer = setTimeout(() => void load(), Math.max(0, lastLoadStartedAt + roadmapsThrottleMs - Date.now()))
  }

  function follow(id: string | null): void {
    if (id === projectId.value) return
    generation += 1
    projectId.value = id
    roadmaps.value = []
    error.value = null
    lastLoadStartedAt = Number.NEGATIVE_INFINITY
    clearTimer()
    again = false
    schedule()
  }

  function start(): void {
    const stream = useServiceEventStream()
    if (!stream.isConnected.value) void stream.connect()
    const stopReconnects = watch(stream.reconnectGeneration, schedule)
    subscriptions = [
      stream.onEvent('roadmap-execution', (event) => {
        const data = isRecord(event.data) ? event.data : {}
        if (data.projectId === projectId.value) schedule()
      }),
      stopReconnects,
    ]
  }

  function acquire(id: string): () => void {
    holders += 1
    if (holders === 1) start()
    follow(id)
    schedule()
    let released = false
    return () => {
      if (released) return
      released = true
      holders -= 1
      if (holders > 0) return
      for (const stop of subscriptions) stop()
      subscriptions = []
      clearTimer()
    }
  }

  /** Loads now, without waiting for the throttle. */
  async function refresh(): Promise<void> {
    clearTimer()
    await load()
  }

  async function rename(runId: string, name: string): Promise<void> {
    const project = projectId.value
    if (!project) return
    await serviceApi().api(servicePath`/projects/${project}/roadmap-executions/${runId}`, { method: 'PATCH', body: { name } })
    await refresh()
  }

  async function control(runId: string, action: string): Promise<void> {
    const project = projectId.value
    if (!project) return
    await serviceApi().api(servicePath`/projects/${project}/roadmap-executions/${runId}/control`, { method: 'POST', body: { action } })
    await refresh()
  }

  return { roadmaps, active, finished, loading, error, projectId, acquire, follow, refresh, rename, control }
})
