import type { ResearchEvent } from './types'

// Research events of a thread keyed by id (else thread, run and sequence), the highest sequence kept.

export function researchEventKey(event: ResearchEvent): string {
  if (typeof event.id === 'string' && event.id) return event.id
  return [event.sessionId, event.researchRunId, event.sequence].join(':')
}

/** Merged in the given order: per key the highest sequence wins, a later one on a tie; sequence ascending. */
export function mergeResearchEvents(...lists: ReadonlyArray<readonly ResearchEvent[]>): ResearchEvent[] {
  const byKey = new Map<string, ResearchEvent>()
  for (const list of lists) {
    for (const event of list) {
      const key = researchEventKey(event)
      const held = byKey.get(key)
      if (!held || event.sequence >= held.sequence) byKey.set(key, event)
    }
  }
  const merged = [...byKey.values()]
  // Pages and live events mostly arrive in order already; sorting is then skipped.
  for (let index = 1; index < merged.length; index += 1) {
    if (merged[index]!.sequence < merged[index - 1]!.sequence) return merged.sort((a, b) => a.sequence - b.sequence)
  }
  return merged
}

export function isResearchEvent(value: unknown): value is ResearchEvent {
  return typeof value === 'object' && value !== null && typeof (value as ResearchEvent).sequence === 'number'
    && typeof (value as ResearchEvent).type === 'string'
}
