import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useSessionUsage, type UsageUpdatedEvent } from '../../app/composables/research/useSessionUsage'
import { isModelChosen, modelChoiceOf } from '../../app/composables/research/useModelAvailability'

let scope = effectScope()
afterEach(() => {
  scope.stop()
  scope = effectScope()
})

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((done) => { resolve = done })
  return { promise, resolve }
}

function setUp(fetchSummary: (projectId: string, sessionId: string) => Promise<unknown>) {
  const sessionId = ref<string | null>('s1')
  const connected = ref(true)
  let emit: (event: UsageUpdatedEvent) => void = () => {}
  const usage = scope.run(() => useSessionUsage({
    sessionId, projectId: 'p1', open: true, connected, profileId: 'profile', fetchSummary,
    onEvent: (handler) => { emit = handler },
  }))!
  return { usage, sessionId, connected, emit: (event: UsageUpdatedEvent) => emit(event) }
}

const update = (version: number, totalTokens: number, sessionId = 's1') =>
  ({ kind: 'usage-updated', projectId: 'p1', version, sessions: { [sessionId]: { totalTokens, costUsd: 0.5 } } })

describe('thread usage', () => {
  it('applies live updates only above the last version', async () => {
    const { usage, emit } = setUp(async () => ({ totalTokens: 10, costUsd: null }))
    await vi.waitFor(() => expect(usage.sessionUsage.value?.totalTokens).toBe(10))
    emit(update(5, 500))
    emit(update(3, 300))
    emit(update(5, 555))
    expect(usage.sessionUsage.value?.totalTokens).toBe(500)
    emit({ ...update(9, 900), projectId: 'other' })
    expect(usage.sessionUsage.value?.totalTokens).toBe(500)
    emit(update(6, 600))
    expect(usage.sessionUsage.value).toEqual({ totalTokens: 600, costUsd: 0.5, costSource: null, costPartial: false })
  })

  it('voids an answer in flight once a live update arrived', async () => {
    const answer = deferred<unknown>()
    const { usage, emit } = setUp(() => answer.promise)
    emit(update(1, 100))
    answer.resolve({ totalTokens: 1, costUsd: null })
    await answer.promise
    await nextTick()
    expect(usage.sessionUsage.value?.totalTokens).toBe(100)
  })

  it('starts the versions again at 0 on a thread change', async () => {
    const { usage, emit, sessionId } = setUp(async () => null)
    emit(update(7, 700))
    sessionId.value = 's2'
    await nextTick()
    emit(update(2, 200, 's2'))
    expect(usage.sessionUsage.value?.totalTokens).toBe(200)
  })

  it('shares one request between panels of the same profile, project and thread, and clears on failure', async () => {
    const answer = deferred<unknown>()
    const fetchSummary = vi.fn(() => answer.promise)
    setUp(fetchSummary)
    setUp(fetchSummary)
    expect(fetchSummary).toHaveBeenCalledTimes(1)
    answer.resolve({ totalTokens: 3, costUsd: 0.01 })
    const failing = setUp(async () => { throw new Error('down') })
    await vi.waitFor(() => expect(failing.usage.sessionUsage.value).toBeNull())
  })

  it('reads again when the channel comes back to the same thread', async () => {
    const fetchSummary = vi.fn(async () => ({ totalTokens: 1, costUsd: null }))
    const { connected } = setUp(fetchSummary)
    await vi.waitFor(() => expect(fetchSummary).toHaveBeenCalledTimes(1))
    connected.value = false
    await nextTick()
    connected.value = true
    await vi.waitFor(() => expect(fetchSummary).toHaveBeenCalledTimes(2))
  })
})

describe('whether a model is chosen', () => {
  const appDefault = { provider: 'openai', model: 'gpt-x' }
  it.each([
    ['the project main model', modelChoiceOf('main', { provider: 'a', model: 'b' }, null), null, true],
    ['a registry', modelChoiceOf('registry', null, 'reg-1'), null, true],
    ['registry mode without an id', modelChoiceOf('registry', null, ''), appDefault, false],
    ['no project model but the application default', modelChoiceOf('main', null, null), appDefault, true],
    ['a provider without a model, and a default', modelChoiceOf('main', { provider: 'a', model: '' }, null), appDefault, true],
    ['nothing at all', modelChoiceOf('main', null, null), null, false],
    ['a default without a model', modelChoiceOf('main', null, null), { provider: 'openai' }, false],
  ])('%s: %s', (_case, choice, fallback, chosen) => {
    expect(isModelChosen(choice, fallback)).toBe(chosen)
  })
})
