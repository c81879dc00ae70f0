import { describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { usePendingToolCallTracker, type PendingToolCallTrackerOptions } from '../../app/composables/research/usePendingToolCallTracker'
import { toolCallDraftKey } from '../../app/utils/research/toolCallDrafts'

type Handler = (event: { data?: unknown }) => void

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((yes, no) => { resolve = yes; reject = no })
  return { promise, resolve, reject }
}

function setup(overrides: Partial<PendingToolCallTrackerOptions> = {}) {
  const handlers = new Map<string, Handler>()
  const sessionId = ref<string | null>('s1')
  const connected = ref(true)
  const items = new Map<string, string>()
  const storage = { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => { items.set(k, v) }, removeItem: (k: string) => { items.delete(k) } }
  const seen = { errors: [] as Array<string | null>, updated: [] as unknown[], created: [] as unknown[], resolved: [] as unknown[], tones: 0 }
  const options: PendingToolCallTrackerOptions = {
    sessionId, connected,
    getCalls: vi.fn(async () => []),
    resolveCall: vi.fn(async () => ({ value: { approved: true, applied: true } })),
    onEvent: (type, handler) => { handlers.set(type, handler) },
    onError: message => seen.errors.push(message),
    onUpdated: entity => seen.updated.push(entity),
    onProjectCreated: created => seen.created.push(created),
    onResolved: resolved => seen.resolved.push(resolved),
    texts: { notApplied: 'The approved research change could not be applied.', failed: 'Unable to send research response' },
    storage: () => storage,
    playTone: () => { seen.tones += 1 },
    ...overrides,
  }
  const tracker = usePendingToolCallTracker(options)
  const emit = (type: string, data: unknown) => handlers.get(type)!({ data })
  return { tracker, emit, sessionId, connected, options, seen, items }
}

const call = (id: string, extra: Record<string, unknown> = {}) => ({ toolCallId: id, name: 'createTask', args: { args: { id: 't1' } }, sessionId: 's1', ...extra })
const flush = () => new Promise(resolve => setTimeout(resolve, 0))

describe('following the pending call', () => {
  it('keeps an event call when an older listing answers later', async () => {
    const listing = deferred<unknown[]>()
    const { tracker, emit, seen } = setup({ getCalls: vi.fn(() => listing.promise) })
    emit('research-tool-call', call('new'))
    listing.resolve([call('old')])
    await flush()
    expect(tracker.pendingResearchToolCall.value?.toolCallId).toBe('new')
    expect(seen.tones).toBe(1)
  })

  it.each([
    ['another thread', call('x', { sessionId: 's2' })],
    ['list args', { ...call('x'), args: [1] }],
    ['no id', { name: 'createTask', args: {}, sessionId: 's1' }],
  ])('ignores a call event of %s', async (_, data) => {
    const { tracker, emit } = setup()
    await flush()
    emit('research-tool-call', data)
    expect(tracker.pendingResearchToolCall.value).toBeNull()
  })

  it('reads a call wrapped in data, and sounds only for a new id', async () => {
    const { tracker, emit, seen } = setup()
    await flush()
    emit('research-tool-call', { sessionId: 's1', data: call('a') })
    emit('research-tool-call', { sessionId: 's1', data: call('a') })
    expect(tracker.pendingResearchToolCall.value?.toolCallId).toBe('a')
    expect(seen.tones).toBe(1)
  })

  it('clears on a resolved event with the same id only', async () => {
    const { tracker, emit } = setup()
    await flush()
    emit('research-tool-call', call('a'))
    emit('research-tool-call-resolved', { sessionId: 's1', toolCallId: 'b' })
    expect(tracker.pendingResearchToolCall.value?.toolCallId).toBe('a')
    emit('research-tool-call-resolved', { sessionId: 's2', toolCallId: 'a' })
    expect(tracker.pendingResearchToolCall.value?.toolCallId).toBe('a')
    emit('research-tool-call-resolved', { sessionId: 's1', toolCallId: 'a' })
    expect(tracker.pendingResearchToolCall.value).toBeNull()
  })

  it('refreshes on "Inspecting" of a listed tool, a thread change and a reconnect, sharing one request per thread', async () => {
    const getCalls = vi.fn(async (id: string) => (id === 's1' ? [call('a')] : []))
    const { emit, sessionId, connected, tracker } = setup({ getCalls })
    await flush()
    expect(getCalls).toHaveBeenCalledTimes(1)
    emit('agent-status', { status: 'execution', message: 'Inspecting createTask', sessionId: 's1' })
    emit('agent-status', { status: 'execution', message: 'Inspecting createTask', sessionId: 's1' })
    emit('agent-status', { status: 'execution', message: 'Inspecting readFile', sessionId: 's1' })
    emit('agent-status', { status: 'thinking', message: 'Inspecting createTask', sessionId: 's1' })
    await flush()
    expect(getCalls).toHaveBeenCalledTimes(2)
    sessionId.value = 's2'
    await nextTick()
    expect(tracker.pendingResearchToolCall.value).toBeNull()
    await flush()
    expect(getCalls).toHaveBeenLastCalledWith('s2')
    connected.value = false
    await nextTick()
    connected.value = true
    await nextTick()
    expect(getCalls).toHaveBeenCalledTimes(4)
  })
})

describe('resolving', () => {
  async function withCall(overrides: Partial<PendingToolCallTrackerOptions> = {}, pending = call('a')) {
    const context = setup(overrides)
    await flush()
    context.emit('research-tool-call', pending)
    return context
  }

  it('posts, drops the draft, reports the entity and clears the call', async () => {
    const context = await withCall()
    context.items.set(toolCallDraftKey('s1', 'a'), '{}')
    await context.tracker.resolveResearchToolCall({ approved: true })
    expect(context.options.resolveCall).toHaveBeenCalledWith('s1', 'a', { approved: true })
    expect(context.items.size).toBe(0)
    expect(context.seen.updated).toEqual([{ kind: 'task', id: 't1' }])
    expect(context.seen.errors).toEqual([null])
    expect(context.tracker.pendingResearchToolCall.value).toBeNull()
    expect(context.seen.resolved).toEqual([{ call: expect.objectContaining({ toolCallId: 'a' }), notApplied: false }])
  })

  it.each([
    [{ value: { approved: true, applied: false, error: 'Folder exists' } }, 'Folder exists'],
    [{ value: { approved: true, applied: false } }, 'The approved research change could not be applied.'],
  ])('keeps the not-applied error %j after the call is cleared', async (answer, error) => {
    const context = await withCall({ resolveCall: vi.fn(async () => answer) })
    await context.tracker.resolveResearchToolCall({ approved: true })
    expect(context.seen.errors).toEqual([error])
    expect(context.seen.updated).toEqual([])
    expect(context.seen.resolved).toEqual([{ call: expect.anything(), notApplied: true }])
    expect(context.tracker.pendingResearchToolCall.value).toBeNull()
  })

  it('keeps the call on a failed request and says why', async () => {
    const context = await withCall({ resolveCall: vi.fn(async () => { throw new Error('') }) })
    await context.tracker.resolveResearchToolCall({ approved: true })
    expect(context.seen.errors).toEqual(['Unable to send research response'])
    expect(context.tracker.pendingResearchToolCall.value?.toolCallId).toBe('a')
    expect(context.tracker.resolvingResearchToolCall.value).toBe(false)
  })

  it('stops when the thread changed while the answer was on its way, and sends nothing twice', async () => {
    const answer = deferred<unknown>()
    const context = await withCall({ resolveCall: vi.fn(() => answer.promise) })
    const first = context.tracker.resolveResearchToolCall({ approved: true })
    void context.tracker.resolveResearchToolCall({ approved: true })
    expect(context.options.resolveCall).toHaveBeenCalledTimes(1)
    context.sessionId.value = 's2'
    answer.resolve({ value: { approved: true, applied: true } })
    await first
    expect(context.seen.updated).toEqual([])
    expect(context.seen.resolved).toEqual([])
  })

  it('hands a created project to the host', async () => {
    const context = await withCall({ resolveCall: vi.fn(async () => ({ value: { approved: true, applied: true, entity: { id: 'p9', name: 'New' } } })) },
      { toolCallId: 'c', name: 'research.createProject', args: { name: 'New' }, sessionId: 's1' })
    await context.tracker.resolveResearchToolCall({ approved: true, data: { name: 'New' } })
    expect(context.seen.created).toEqual([{ projectId: 'p9', sessionId: 's1', entity: { id: 'p9', name: 'New' } }])
  })
})
