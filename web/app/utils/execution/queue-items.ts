// The rules of the execution queue: which jobs are shown, in which order, and which of two
// reports of one job is the newer.

export interface QueueItem {
  executionId: string
  status: string
  position?: number | null
  provider?: string | null
  model?: string | null
  taskId?: string | null
  sessionId?: string | null
  queuedAt?: string | null
  startedAt?: string | null
  completedAt?: string | null
  updatedAt?: string | null
}

export interface QueueState {
  items: QueueItem[]
  /** The highest version applied per execution id. */
  versions: Map<string, number>
}

export function isQueueItem(value: unknown): value is QueueItem {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false
  const item = value as Record<string, unknown>
  return typeof item.executionId === 'string' && item.executionId !== '' && typeof item.status === 'string'
}

export const isActiveItem = (item: QueueItem): boolean => item.status === 'queued' || item.status === 'running'

/** The first parseable of the item's times, in milliseconds; 0 without one. */
export function itemVersion(item: QueueItem): number {
  for (const time of [item.updatedAt, item.completedAt, item.startedAt, item.queuedAt]) {
    if (typeof time !== 'string') continue
    const ms = Date.parse(time)
    if (!Number.isNaN(ms)) return ms
  }
  return 0
}

const positionOf = (item: QueueItem): number => (typeof item.position === 'number' && Number.isFinite(item.position) ? item.position : 0)

/** Running jobs first, then by ascending position. */
export function orderedItems(items: QueueItem[]): QueueItem[] {
  return [...items].sort((a, b) => Number(b.status === 'running') - Number(a.status === 'running') || positionOf(a) - positionOf(b))
}

export function applyQueueUpdate(state: QueueState, item: QueueItem): void {
  const version = itemVersion(item)
  const applied = state.versions.get(item.executionId)
  if (applied !== undefined && version < applied) return
  state.versions.set(item.executionId, version)
  const others = state.items.filter(shown => shown.executionId !== item.executionId)
  state.items = isActiveItem(item) ? orderedItems([...others, item]) : others
}

/** A snapshot taken at `snapshotAt` (ms): updates applied after it was taken win over it. */
export function applyQueueSnapshot(state: QueueState, items: QueueItem[], snapshotAt: number): void {
  const active = items.filter(isActiveItem)
  const listed = new Set(active.map(item => item.executionId))
  const newerThanSnapshot = (id: string): boolean => (state.versions.get(id) ?? Number.NEGATIVE_INFINITY) > snapshotAt
  state.items = state.items.filter(item => listed.has(item.executionId) || newerThanSnapshot(item.executionId))
  for (const item of active) {
    if (!newerThanSnapshot(item.executionId)) applyQueueUpdate(state, item)
  }
}
