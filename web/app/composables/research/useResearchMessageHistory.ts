import { ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { isResearchContextChangedError, researchFailures } from '../../utils/research/errors'
import { watchReconnects } from './watchReconnects'
import { applyMessageEvent as applyToMessages, mergeFetchedMessages } from '../../utils/research/message-events'
import type { StoredResearchMessage } from '../../utils/research/types'
import { researchMessagePageSize } from '../../utils/research/pages'

// The stored messages of the open thread: a snapshot page, older pages in front, and live message
// events, which are held while a snapshot loads and applied after it so none is lost or doubled.

export interface ResearchMessageHistoryOptions {
  sessionId: MaybeRefOrGetter<string | null | undefined>
  connected: MaybeRefOrGetter<boolean>
  getMessages(sessionId: string, offset: number): Promise<StoredResearchMessage[]>
  onMessagesChanged?(): void
  onReconnectError?(message: string, error: unknown): void
}

export function useResearchMessageHistory(options: ResearchMessageHistoryOptions) {
  const messages = shallowRef<readonly StoredResearchMessage[]>([])
  const loadedSessionId = ref<string | null>(null)
  const hasMoreMessages = ref(false)
  const loadingOlderMessages = ref(false)

  let generation = 0
  let inFlightGeneration: number | null = null
  let loads = new Map<string, Promise<void>>()
  let buffered: unknown[] = []
  let runningOlderLoad: object | null = null

  const currentSessionId = () => toValue(options.sessionId) || null
  const changed = () => options.onMessagesChanged?.()

  function reset(): void {
    generation += 1
    inFlightGeneration = null
    loads = new Map()
    buffered = []
    messages.value = []
    loadedSessionId.value = null
    hasMoreMessages.value = false
    runningOlderLoad = null
    loadingOlderMessages.value = false
  }

  function applyBuffered(sessionId: string): void {
    const pending = buffered
    buffered = []
    let next = messages.value
    for (const event of pending) next = applyToMessages(next, event, sessionId)
    messages.value = next
  }

  async function fetchSnapshot(sessionId: string, load: number, retried: boolean): Promise<void> {
    let page: StoredResearchMessage[]
    try {
      page = await options.getMessages(sessionId, 0)
    } catch (error) {
      if (load !== generation || currentSessionId() !== sessionId) return
      if (isResearchContextChangedError(error)) {
        finish(sessionId)
        return
      }
      // Events keep waiting through the one retry, so the retry's snapshot does not drop them.
      if (!retried && toValue(options.connected) && loadedSessionId.value !== sessionId) return fetchSnapshot(sessionId, load, true)
      finish(sessionId)
      throw error
    }
    if (load !== generation || currentSessionId() !== sessionId) return
    const firstLoad = loadedSessionId.value !== sessionId
    messages.value = mergeFetchedMessages(firstLoad ? [] : messages.value, page)
    if (firstLoad) hasMoreMessages.value = page.length >= researchMessagePageSize
    loadedSessionId.value = sessionId
    finish(sessionId)
  }

  function finish(sessionId: string): void {
    inFlightGeneration = null
    applyBuffered(sessionId)
    changed()
  }

  function loadSnapshot(sessionId: string): Promise<void> | undefined {
    if (!sessionId || sessionId !== currentSessionId()) return undefined
    const running = loads.get(sessionId)
    if (running) return running
    generation += 1
    const load = generation
    inFlightGeneration = load
    const table = loads
    const promise = fetchSnapshot(sessionId, load, false).finally(() => {
      if (table.get(sessionId) === promise) table.delete(sessionId)
    })
    table.set(sessionId, promise)
    return promise
  }

  function applyMessageEvent(event: unknown): void {
    const sessionId = currentSessionId()
    if (!sessionId || (event as { sessionId?: unknown } | null)?.sessionId !== sessionId) return
    if (inFlightGeneration !== null) {
      buffered.push(event)
      return
    }
    const next = applyToMessages(messages.value, event, sessionId)
    if (next === messages.value) return
    messages.value = next
    changed()
  }

  async function fetchOlder(sessionId: string, load: number): Promise<void> {
    let offset = messages.value.length
    for (;;) {
      const page = await options.getMessages(sessionId, offset)
      if (load !== generation || currentSessionId() !== sessionId) return
      const held = new Set(messages.value.map(message => message.id))
      const unseen = page.filter(message => !held.has(message.id))
      if (unseen.length > 0) messages.value = [...unseen, ...messages.value]
      hasMoreMessages.value = page.length >= researchMessagePageSize
      if (unseen.length > 0 || !hasMoreMessages.value) {
        if (unseen.length > 0) changed()
        return
      }
      const count = messages.value.length
      if (count <= offset) throw new Error(researchFailures.messagePagingStalled)
      offset = count
    }
  }

  async function loadOlderMessages(sessionId: string): Promise<void> {
    if (sessionId !== currentSessionId() || loadedSessionId.value !== sessionId) return
    if (!hasMoreMessages.value || loadingOlderMessages.value || inFlightGeneration !== null) return
    const load = generation
    const olderLoad = {}
    runningOlderLoad = olderLoad
    loadingOlderMessages.value = true
    try {
      await fetchOlder(sessionId, load)
    } finally {
      // A snapshot that started meanwhile drops this page but must not leave the flag behind.
      if (runningOlderLoad === olderLoad) {
        runningOlderLoad = null
        loadingOlderMessages.value = false
      }
    }
  }

  watch(() => currentSessionId(), reset, { flush: 'sync' })

  watchReconnects(options.connected, () => {
    const sessionId = currentSessionId()
    if (!sessionId) return
    loadSnapshot(sessionId)?.catch(error => options.onReconnectError?.(researchFailures.messagesRefresh, error))
  })

  return { messages, loadedSessionId, hasMoreMessages, loadingOlderMessages, loadSnapshot, loadOlderMessages, applyMessageEvent, reset }
}
