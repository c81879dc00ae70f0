import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { applyQueueSnapshot, applyQueueUpdate, itemVersion, orderedItems, type QueueItem, type QueueState } from '../../app/utils/execution/queue-items'
import { installServiceApi } from '../../app/utils/service-api'

const channel = vi.hoisted(() => ({ handlers: [] as Array<(event: { data: unknown }) => void>, connected: null as unknown }))
vi.mock('../../app/composables/useServiceEventStream', () => ({
  useServiceEventStream: () => ({
    isConnected: channel.connected,
    connect: async () => {},
    onEvent: (_type: string, handler: (event: { data: unknown }) => void) => {
      channel.handlers.push(handler)
      return () => { channel.handlers = channel.handlers.filter(other => other !== handler) }
    },
  }),
}))

const { useExecutionQueueStore } = await import('../../app/stores/execution-queue')

const at = (clock: string): string => `2026-12-27T${clock}.000Z`
const job = (executionId: string, status: string, extra: Partial<QueueItem> = {}): QueueItem => ({ executionId, status, ...extra })
const empty = (): QueueState => ({ items: [], versions: new Map() })
const ids = (state: QueueState): string[] => state.items.map(item => item.executionId)

describe('queue versions', () => {
  it.each([
    ['updatedAt first', job('e', 'queued', { updatedAt: at('10:00:05'), queuedAt: at('09:00:00') }), Date.parse(at('10:00:05'))],
    ['skips unparseable times', job('e', 'running', { updatedAt: 'soon', completedAt: null, startedAt: at('10:00:01') }), Date.parse(at('10:00:01'))],
    ['queuedAt last', job('e', 'queued', { queuedAt: at('08:00:00') }), Date.parse(at('08:00:00'))],
    ['0 without a time', job('e', 'queued'), 0],
  ])('%s', (_name, item, version) => {
    expect(itemVersion(item)).toBe(version)
  })
})

describe('queue rules', () => {
  it('keeps the newer of two updates of one execution', () => {
    const state = empty()
    applyQueueUpdate(state, job('e1', 'running', { updatedAt: at('10:00:05'), model: 'new' }))
    applyQueueUpdate(state, job('e1', 'queued', { updatedAt: at('10:00:03'), model: 'old' }))
    expect(state.items).toEqual([job('e1', 'running', { updatedAt: at('10:00:05'), model: 'new' })])
  })

  it('keeps an execution updated after a snapshot that lacks it', () => {
    const state = empty()
    applyQueueUpdate(state, job('e1', 'queued', { updatedAt: at('10:00:02') }))
    applyQueueUpdate(state, job('e2', 'queued', { updatedAt: at('09:59:00') }))
    applyQueueSnapshot(state, [], Date.parse(at('10:00:00')))
    expect(ids(state)).toEqual(['e1'])
  })

  it('removes an ended execution, and an older snapshot does not bring it back', () => {
    const state = empty()
    applyQueueUpdate(state, job('e1', 'running', { updatedAt: at('10:00:01') }))
    applyQueueUpdate(state, job('e1', 'done', { updatedAt: at('10:00:04') }))
    expect(ids(state)).toEqual([])
    applyQueueSnapshot(state, [job('e1', 'running', { updatedAt: at('10:00:01') })], Date.parse(at('10:00:02')))
    expect(ids(state)).toEqual([])
  })

  it('lists running jobs first, then by position (a missing one counts as 0)', () => {
    const items = [job('p2', 'queued', { position: 2 }), job('p1', 'queued', { position: 1 }), job('run', 'running', { position: 5 }), job('none', 'queued')]
    expect(orderedItems(items).map(item => item.executionId)).toEqual(['run', 'none', 'p1', 'p2'])
  })

  it('keeps only the active jobs of a snapshot', () => {
    const state = empty()
    applyQueueSnapshot(state, [job('a', 'queued', { position: 1 }), job('b', 'failed'), job('c', 'running')], Date.now())
    expect(ids(state)).toEqual(['c', 'a'])
  })
})

describe('execution-queue store', () => {
  let answers: Map<string, (value: unknown) => void>
  let failures: Map<string, (error: unknown) => void>

  beforeEach(() => {
    setActivePinia(createPinia())
    channel.handlers = []
    channel.connected = ref(true)
    answers = new Map()
    failures = new Map()
    installServiceApi({
      api: ((path: string) => new Promise((resolve, reject) => {
        answers.set(path, resolve)
        failures.set(path, reject)
      })) as never,
      apiBase: 'http://127.0.0.1:1',
      navigate: () => {},
      currentPath: () => '/',
    })
  })

  const settle = () => new Promise(resolve => setTimeout(resolve, 0))

  it('drops the snapshot of a project left while it was read', async () => {
    const store = useExecutionQueueStore()
    store.setProject('first')
    store.setProject('second')
    answers.get('/projects/first/execution-queue')?.({ items: [job('old', 'queued')], snapshotAt: at('10:00:00') })
    await settle()
    expect(store.items).toEqual([])
    expect(store.isLoading).toBe(true)
    answers.get('/projects/second/execution-queue')?.({ items: [job('new', 'running')], snapshotAt: at('10:00:00') })
    await settle()
    expect([store.items.map(item => item.executionId), store.isAvailable, store.isLoading]).toEqual([['new'], true, false])
    expect(channel.handlers).toHaveLength(1)
  })

  it('ignores events of other projects and applies its own', async () => {
    const store = useExecutionQueueStore()
    store.setProject('first')
    answers.get('/projects/first/execution-queue')?.({ items: [], snapshotAt: at('10:00:00') })
    await settle()
    for (const handler of channel.handlers) {
      handler({ data: { projectId: 'other', kind: 'update', item: job('x', 'queued') } })
      handler({ data: { projectId: 'first', kind: 'update', item: job('y', 'queued') } })
    }
    expect(store.items.map(item => item.executionId)).toEqual(['y'])
  })

  it('drops a snapshot read before the connection was lost, and is unavailable', async () => {
    const store = useExecutionQueueStore()
    store.setProject('first')
    ;(channel.connected as { value: boolean }).value = false
    await settle()
    answers.get('/projects/first/execution-queue')?.({ items: [job('late', 'queued')], snapshotAt: at('10:00:00') })
    await settle()
    expect([store.items, store.isAvailable, store.isLoading]).toEqual([[], false, false])
  })

  it('is unavailable after a failed read without a connection', async () => {
    const store = useExecutionQueueStore()
    ;(channel.connected as { value: boolean }).value = false
    store.setProject('first')
    failures.get('/projects/first/execution-queue')?.(new Error('offline'))
    await settle()
    expect([store.isAvailable, store.isLoading]).toEqual([false, false])
  })
})
