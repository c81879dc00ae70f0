import { getCurrentScope, onScopeDispose, reactive, ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import { translateMessage } from '../../i18n/translate'

export type AutosaveState = 'idle' | 'saving' | 'saved' | 'error'

export interface AutosaveStatus {
  state: AutosaveState
  /** Empty except in `error`. */
  message: string
}

export interface AutosaveOptions<T> {
  status: AutosaveStatus
  /** Changes are ignored while this is false: pages set it one tick after loading their values. */
  ready: MaybeRefOrGetter<boolean>
  /** The error text for a value that must not be sent, or an empty text. */
  invalid?: (value: T) => string
  delayMs?: number
}

export const autosaveDelayMs = 600

/** A new status record: idle, no message. */
export function createAutosaveStatus(): AutosaveStatus {
  return reactive({ state: 'idle', message: '' })
}

function saveFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : (error as { message?: unknown } | null)?.message
  return typeof message === 'string' && message.trim() ? message : translateMessage('settings.autosave.failed')
}

/**
 * Saves `source` as the user edits it: a burst of changes within the delay is sent once, at most one
 * save runs at a time, and a change made during a save is sent once more afterwards with only the
 * newest value. Pending changes are sent when the owner is unmounted or the page is hidden or left.
 */
export function useAutosave<T>(
  source: MaybeRefOrGetter<T>,
  save: (value: T) => Promise<unknown>,
  options: AutosaveOptions<T>,
): { flush: () => Promise<void>, busy: Ref<boolean> } {
  const { status } = options
  const delayMs = options.delayMs ?? autosaveDelayMs
  const busy = ref(false)
  let pending: { value: T } | null = null
  let timer: ReturnType<typeof setTimeout> | null = null
  let draining: Promise<void> | null = null
  // Set when the user makes the value invalid while a save runs: that save's success must not
  // claim "saved" over a value the form holds but never sent.
  let refusedDuringSave = false

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  async function drainLoop(): Promise<void> {
    while (pending) {
      const { value } = pending
      pending = null
      refusedDuringSave = false
      status.state = 'saving'
      status.message = ''
      try {
        await save(value)
        if (!pending && !refusedDuringSave) status.state = 'saved'
      } catch (error) {
        status.state = 'error'
        status.message = saveFailureText(error)
      }
    }
    busy.value = timer !== null
  }

  function drain(): Promise<void> {
    if (draining) return draining
    draining = drainLoop().finally(() => { draining = null })
    return draining
  }

  function onChange(value: T): void {
    if (!toValue(options.ready)) return
    const refusal = options.invalid?.(value) ?? ''
    cancelTimer()
    if (refusal) {
      pending = null
      busy.value = draining !== null
      if (draining) refusedDuringSave = true
      status.state = 'error'
      status.message = refusal
      return
    }
    pending = { value }
    busy.value = true
    timer = setTimeout(() => {
      timer = null
      void drain()
    }, delayMs)
  }

  function flush(): Promise<void> {
    cancelTimer()
    return drain()
  }

  watch(() => toValue(source), onChange, { deep: true })

  if (getCurrentScope()) {
    const flushWhenHidden = () => {
      if (document.visibilityState === 'hidden') void flush()
    }
    const flushOnLeave = () => void flush()
    if (typeof window !== 'undefined') {
      document.addEventListener('visibilitychange', flushWhenHidden)
      window.addEventListener('pagehide', flushOnLeave)
    }
    onScopeDispose(() => {
      if (typeof window !== 'undefined') {
        document.removeEventListener('visibilitychange', flushWhenHidden)
        window.removeEventListener('pagehide', flushOnLeave)
      }
      void flush()
    })
  }

  return { flush, busy }
}
