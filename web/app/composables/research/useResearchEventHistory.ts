import { ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { isResearchContextChangedError, researchFailures } from '../../utils/research/errors'
import { watchReconnects } from './watchReconnects'
import { researchEventPageSize } from '../../utils/research/pages'
import { isResearchEvent, ResearchEventSet } from '../../utils/research/research-events'
import type { ResearchEvent } from '../../utils/research/types'
import type { ResearchEventPage, ResearchEventQuery } from '../../stores/projects'

// The research events of the open thread: every page of the stored history, merged with live
// events (held while the history loads) so each event is kept once, at its highest sequence.

export interface ResearchEventHistoryOptions {
  sessionId: MaybeRefOrGetter<string | null | undefined>
  connected: MaybeRefOrGetter<boolean>
  getEvents(sessionId: string, query: ResearchEventQuery): Promise<ResearchEventPage>
  onReconnectError?(message: string, error: unknown): void
}

export function useResearchEventHistory(options: ResearchEventHistoryOptions) {
  const events = shallowRef<readonly ResearchEvent[]>([])
  const loadedSessionId = ref<string | null>(null)
  const loading = ref(false)

  let generation = 0
  let inFlightGeneration: number | null = null
  let loads = new Map<string, Promise<void>>()
  let buffered: ResearchEvent[] = []
  // The merged history; a live event costs itself, not the whole history.
  let merged = new ResearchEventSet()

  const currentSessionId = () => toValue(options.sessionId) || null

  function reset(): void {
    generation += 1
    inFlightGeneration = null
    loads = new Map()
    buffered = []
    merged = new ResearchEventSet()
    events.value = []
    loadedSessionId.value = null
    loading.value = false
  }

  async function collect(sessionId: string): Promise<ResearchEvent[]> {
    const collected: ResearchEvent[] = []
    let cursor = 0
    for (;;) {
      const page = await options.getEvents(sessionId, { afterSequence: cursor, limit: researchEventPageSize })
      collected.push(...page.data.filter(isResearchEvent))
      if (!page.hasMore) return collected
      if (page.nextCursor === null || page.nextCursor <= cursor) throw new Error(researchFailures.eventPagingStalled)
      cursor = page.nextCursor
    }
  }

  function settle(collected: ResearchEvent[]): void {
    inFlightGeneration = null
    loading.value = false
    merged.add(collected)
    merged.add(buffered)
    events.value = merged.events()
    buffered = []
  }

  async function fetchSnapshot(sessionId: string, load: number): Promise<void> {
    let collected: ResearchEvent[]
    try {
      collected = await collect(sessionId)
    } catch (error) {
      if (load !== generation || currentSessionId() !== sessionId) return
      settle([])
      if (isResearchContextChangedError(error)) return
      throw error
    }
    if (load !== generation || currentSessionId() !== sessionId) return
    settle(collected)
    loadedSessionId.value = sessionId
  }

  function loadSnapshot(sessionId: string): Promise<void> | undefined {
    if (!sessionId || sessionId !== currentSessionId()) return undefined
    const running = loads.get(sessionId)
    if (running) return running
    generation += 1
    const load = generation
    inFlightGeneration = load
    loading.value = true
    const table = loads
    const promise = fetchSnapshot(sessionId, load).finally(() => {
      if (table.get(sessionId) === promise) table.delete(sessionId)
    })
    table.set(sessionId, promise)
    return promise
  }

  function applyEvent(event: unknown): void {
    const sessionId = currentSessionId()
    if (!sessionId || !isResearchEvent(event) || event.sessionId !== sessionId) return
    if (inFlightGeneration !== null) buffered.push(event)
    else {
      merged.add([event])
      events.value = merged.events()
    }
  }

  watch(() => currentSessionId(), reset, { flush: 'sync' })

  watchReconnects(options.connected, () => {
    const sessionId = currentSessionId()
    if (!sessionId) return
    loadSnapshot(sessionId)?.catch(error => options.onReconnectError?.(researchFailures.eventsRefresh, error))
  })

  return { events, loadedSessionId, loading, loadSnapshot, applyEvent, reset }
}
