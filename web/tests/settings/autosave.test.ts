import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref, type EffectScope } from 'vue'
import { createAutosaveStatus, useAutosave, type AutosaveStatus } from '../../app/composables/useAutosave'

interface Save {
  value: string
  settle: (error?: unknown) => void
}

let scope: EffectScope
let status: AutosaveStatus
let value: ReturnType<typeof ref<string>>
let saves: Save[]
let flush: () => Promise<void>
let busy: { value: boolean }

function start(options: { slow?: boolean, invalid?: (value: string) => string } = {}): void {
  scope = effectScope()
  status = createAutosaveStatus()
  value = ref('a')
  saves = []
  scope.run(() => {
    const autosave = useAutosave(value, (sent: string) => new Promise<void>((resolve, reject) => {
      const save: Save = { value: sent, settle: error => (error === undefined ? resolve() : reject(error)) }
      saves.push(save)
      if (!options.slow) save.settle()
    }), { status, ready: true, invalid: options.invalid })
    flush = autosave.flush
    busy = autosave.busy
  })
}

async function edit(next: string): Promise<void> {
  value.value = next
  await nextTick()
}

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms)
}

beforeEach(() => { vi.useFakeTimers() })
afterEach(() => {
  scope.stop()
  vi.useRealTimers()
})

describe('saving as the user types', () => {
  it('sends edits 200 ms apart once, 600 ms after the last', async () => {
    start()
    await edit('b')
    await advance(200)
    await edit('c')
    await advance(200)
    await edit('d')
    await advance(599)
    expect(saves).toEqual([])
    expect(busy.value).toBe(true)
    await advance(1)
    expect(saves.map(save => save.value)).toEqual(['d'])
    expect(status).toEqual({ state: 'saved', message: '' })
    expect(busy.value).toBe(false)
  })

  it('sends an edit made during a slow save once more, with the newest value, and says saved only after it', async () => {
    start({ slow: true })
    await edit('b')
    await advance(600)
    expect(status.state).toBe('saving')
    await edit('c')
    await advance(100)
    await edit('d')
    await advance(600)
    expect(saves.map(save => save.value)).toEqual(['b'])
    saves[0]!.settle()
    await advance(0)
    expect(status.state).toBe('saving')
    expect(saves.map(save => save.value)).toEqual(['b', 'd'])
    saves[1]!.settle()
    await advance(0)
    expect(status.state).toBe('saved')
    expect(busy.value).toBe(false)
  })

  it('drops a pending valid value when an invalid edit follows, and shows the refusal', async () => {
    start({ invalid: text => (text === '' ? 'Enter a name.' : '') })
    await edit('b')
    await advance(300)
    await edit('')
    await advance(2000)
    expect(saves).toEqual([])
    expect(status).toEqual({ state: 'error', message: 'Enter a name.' })
    expect(busy.value).toBe(false)
  })

  it('ignores changes until the page is ready', async () => {
    const ready = ref(false)
    scope = effectScope()
    status = createAutosaveStatus()
    value = ref('a')
    saves = []
    scope.run(() => useAutosave(value, async (sent: string) => { saves.push({ value: sent, settle: () => {} }) }, { status, ready }))
    await edit('loaded')
    await advance(1000)
    ready.value = true
    await edit('typed')
    await advance(600)
    expect(saves.map(save => save.value)).toEqual(['typed'])
  })

  it('keeps the refusal of an edit made while a save of an earlier value ran', async () => {
    start({ slow: true, invalid: text => (text === '' ? 'Enter a name.' : '') })
    await edit('b')
    await advance(600)
    await edit('')
    saves[0]!.settle()
    await advance(0)
    expect(status).toEqual({ state: 'error', message: 'Enter a name.' })
    expect(saves.map(save => save.value)).toEqual(['b'])
  })

  it.each([
    ['the service\'s message', new Error('Name taken'), 'Name taken'],
    ['a fixed sentence without a message', {}, 'The change could not be saved.'],
  ])('shows %s for a rejected save and keeps the value', async (_case, failure, message) => {
    start({ slow: true })
    await edit('b')
    await advance(600)
    saves[0]!.settle(failure)
    await advance(0)
    expect(status).toEqual({ state: 'error', message })
    expect(value.value).toBe('b')
    await flush()
    expect(saves).toHaveLength(1)
  })
})

describe('pending edits when the page is left', () => {
  it('sends an edit at once when the owner unmounts 100 ms after it', async () => {
    start()
    await edit('b')
    await advance(100)
    scope.stop()
    expect(saves.map(save => save.value)).toEqual(['b'])
  })

  it.each([
    ['the document is hidden', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    }],
    ['the page is left', () => window.dispatchEvent(new Event('pagehide'))],
  ])('sends an edit at once when %s', async (_case, leave) => {
    start()
    await edit('b')
    await advance(100)
    leave()
    expect(saves.map(save => save.value)).toEqual(['b'])
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true })
    await advance(1000)
    expect(saves).toHaveLength(1)
  })
})
