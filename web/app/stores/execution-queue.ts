import { defineStore } from 'pinia'
import { ref, shallowRef, watch } from 'vue'
import { useServiceEventStream, type ServiceEvent } from '../composables/useServiceEventStream'
import { applyQueueSnapshot, applyQueueUpdate, isQueueItem, type QueueItem, type QueueState } from '../utils/execution/queue-items'
import { isRecord } from '../utils/execution/task-run'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

// The queued and running agent jobs of one project: one snapshot read combined with the realtime
// `execution:queue` events, so that an older report never overwrites a newer one.

interface QueueEvent {
  projectId?: unknown
  kind?: unknown
  items?: unknown
  item?: unknown
}

const queueItemsOf = (value: unknown): QueueItem[] => (Array.isArray(value) ? value.filter(isQueueItem) : [])

export const useExecutionQueueStore = defineStore('execution-queue', () => {
  const items = shallowRef<QueueItem[]>([])
  const projectId = ref<string | null>(null)
  const isAvailable = ref(false)
  const isLoading = ref(false)
  let versions = new Map<string, number>()
  let projectGeneration = 0
  let readGeneration = 0
  let unsubscribe: (() => void) | null = null
  let stopConnectionWatch: (() => void) | null = null
  let stream: ReturnType<typeof useServiceEventStream> | null = null

  const connected = (): boolean => stream?.isConnected.value ?? false

  function change(apply: (state: QueueState) => void): void {
    const state: QueueState = { items: items.value, versions }
    apply(state)
    items.value = state.items
  }

  async function readSnapshot(): Promise<void> {
    const project = projectId.value
    if (!project) return
    const started = { project: projectGeneration, read: readGeneration }
    const current = (): boolean => started.project === projectGeneration && started.read === readGeneration && project === projectId.value
    isLoading.value = true
    try {
      const answer = await serviceApi().api<{ items?: unknown, snapshotAt?: unknown }>(servicePath`/projects/${project}/execution-queue`)
      if (!current()) return
      const taken = typeof answer?.snapshotAt === 'string' ? Date.parse(answer.snapshotAt) : Number.NaN
      change(state => applyQueueSnapshot(state, queueItemsOf(answer?.items), Number.isNaN(taken) ? Date.now() : taken))
      isAvailable.value = connected()
      isLoading.value = false
    } catch (error) {
      if (!current()) return
      isLoading.value = false
      if (!connected()) isAvailable.value = false
      reportUiDiagnostic('browser', error, { operation: 'execution_queue_snapshot', projectId: project })
    }
  }

  function onQueueEvent(event: ServiceEvent): void {
    const data = (isRecord(event.data) ? event.data : {}) as QueueEvent
    if (!projectId.value || data.projectId !== projectId.value) return
    if (data.kind === 'snapshot') {
      change(state => applyQueueSnapshot(state, queueItemsOf(data.items), Date.now()))
      isAvailable.value = connected()
      isLoading.value = false
    } else if (data.kind === 'update' && isQueueItem(data.item)) {
      const item = data.item
      change(state => applyQueueUpdate(state, item))
    }
  }

  function onConnectionChange(isConnected: boolean): void {
    if (!projectId.value) return
    if (isConnected) {
      void readSnapshot()
      return
    }
    readGeneration += 1
    isAvailable.value = false
    isLoading.value = false
  }

  function setProject(id: string | null): void {
    if (id === projectId.value) return
    projectGeneration += 1
    readGeneration += 1
    unsubscribe?.()
    unsubscribe = null
    stopConnectionWatch?.()
    stopConnectionWatch = null
    items.value = []
    isAvailable.value = false
    isLoading.value = false
    versions = new Map()
    projectId.value = id
    if (!id) return
    stream ??= useServiceEventStream()
    unsubscribe = stream.onEvent('execution:queue', onQueueEvent)
    stopConnectionWatch = watch(stream.isConnected, onConnectionChange)
    if (!stream.isConnected.value) void stream.connect()
    void readSnapshot()
  }

  const clear = (): void => setProject(null)

  return { items, projectId, isAvailable, isLoading, setProject, clear }
})
