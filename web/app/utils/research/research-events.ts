import type { ResearchEvent } from './types'

// Research events of a thread keyed by id (else thread, run and sequence), the highest sequence kept.

export function researchEventKey(event: ResearchEvent): string {
  if (typeof event.id === 'string' && event.id) return event.id
  return [event.sessionId, event.researchRunId, event.sequence].join(':')
}

/**
 * Research events merged as they arrive: per key the highest sequence wins, a later one on a tie;
 * in sequence order, keys of one sequence in the order they first came. Adding events costs the
 * events added while they come in order, as pages and live events mostly do.
 */
export class ResearchEventSet {
  private list: ResearchEvent[] = []
  /** When each event's key first came, by place in `list`. */
  private arrivals: number[] = []
  private places = new Map<string, number>()
  private inOrder = true

  add(events: readonly ResearchEvent[]): void {
    for (let index = 0; index < events.length; index += 1) {
      const event = events[index]!
      const key = researchEventKey(event)
      const place = this.places.get(key)
      if (place === undefined) this.append(key, event)
      else if (event.sequence >= this.list[place]!.sequence) this.replace(place, event)
    }
  }

  private append(key: string, event: ResearchEvent): void {
    const last = this.list[this.list.length - 1]
    if (last && event.sequence < last.sequence) this.inOrder = false
    this.places.set(key, this.list.length)
    this.arrivals.push(this.places.size)
    this.list.push(event)
  }

  private replace(place: number, event: ResearchEvent): void {
    this.list[place] = event
    const next = this.list[place + 1]
    if (next && (next.sequence < event.sequence || (next.sequence === event.sequence && this.arrivals[place + 1]! < this.arrivals[place]!))) this.inOrder = false
  }

  /** The merged events, a new array each time. */
  events(): ResearchEvent[] {
    if (!this.inOrder) this.sort()
    return this.list.slice()
  }

  private sort(): void {
    const order = this.list.map((_, place) => place)
    order.sort((a, b) => this.list[a]!.sequence - this.list[b]!.sequence || this.arrivals[a]! - this.arrivals[b]!)
    const list = order.map(place => this.list[place]!)
    this.arrivals = order.map(place => this.arrivals[place]!)
    this.list = list
    this.places = new Map(list.map((event, place) => [researchEventKey(event), place]))
    this.inOrder = true
  }
}

/** Merged in the given order: per key the highest sequence wins, a later one on a tie; sequence ascending. */
export function mergeResearchEvents(...lists: ReadonlyArray<readonly ResearchEvent[]>): ResearchEvent[] {
  const set = new ResearchEventSet()
  for (const list of lists) set.add(list)
  return set.events()
}

export function isResearchEvent(value: unknown): value is ResearchEvent {
  return typeof value === 'object' && value !== null && typeof (value as ResearchEvent).sequence === 'number'
    && typeof (value as ResearchEvent).type === 'string'
}
