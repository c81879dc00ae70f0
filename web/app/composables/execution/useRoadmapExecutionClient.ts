import { getCurrentScope, onScopeDispose, ref, shallowRef, toValue, triggerRef, watch, type MaybeRefOrGetter } from 'vue'
import { followBackgroundActivity, useBackgroundActivityStore } from '../../stores/background-activity'
import { eventPageLimit } from '../../utils/activity/canonical-refresh'
import type { BudgetLimits } from '../../utils/budget-field-helpers'
import { isRoadmapRun, roadmapHasEnded, type RoadmapEvent, type RoadmapExecution } from '../../utils/execution/roadmap-run'
import { isRecord, isSafeSequence } from '../../utils/execution/task-run'
import type { ServiceEvent } from '../../utils/realtime/service-event'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../../utils/service-errors'
import { useServiceAuth } from '../useServiceAuth'
import { useServiceEventStream } from '../useServiceEventStream'

// The live client of one roadmap run: restored for its target (or a given run), its events paged
// in, live updates merged in sequence, one launch and one control at a time.

export const roadmapFailures = {
  restore: 'Unable to restore roadmap execution.',
  refresh: 'Unable to refresh roadmap execution.',
  start: 'Unable to start roadmap execution.',
  control: 'Unable to control roadmap execution.',
} as const

export const roadmapRefreshDelayMs = 150

export interface RoadmapLaunchBody {
  name?: string
  budget?: BudgetLimits
  runBudget?: BudgetLimits
  taskIds?: string[]
  originSessionId?: string
}

export interface RoadmapExecutionClientOptions {
  projectId: MaybeRefOrGetter<string | null | undefined>
  targetType: MaybeRefOrGetter<string | null | undefined>
  targetId: MaybeRefOrGetter<string | null | undefined>
  runId?: MaybeRefOrGetter<string | null | undefined>
}

interface LoadContext {
  generation: number
  key: string
}

interface EventsPage {
  data?: unknown
  hasMore?: unknown
  nextCursor?: unknown
}

class PagingStalled extends Error {}

function eventOf(raw: unknown): RoadmapEvent | null {
  if (!isRecord(raw) || !isSafeSequence(raw.sequence)) return null
  const metadata = isRecord(raw.metadata) ? raw.metadata : isRecord(raw.data) ? raw.data : {}
  return { ...raw, sequence: raw.sequence, metadata } as RoadmapEvent
}

export function useRoadmapExecutionClient(options: RoadmapExecutionClientOptions) {
  const auth = useServiceAuth()
  const stream = useServiceEventStream()
  const api = () => serviceApi().api

  const snapshot = shallowRef<RoadmapExecution | null>(null)
  const events = shallowRef<RoadmapEvent[]>([])
  const loading = ref(false)
  const launching = ref(false)
  const controlling = ref(false)
  const error = ref<string | null>(null)

  let generation = 0
  let lastSequence = 0
  const seen = new Set<number>()
  let refreshTimer: ReturnType<typeof setTimeout> | null = null
  let refreshing: Promise<void> | null = null
  let refreshAgain = false

  const projectId = () => toValue(options.projectId) || null
  const targetType = () => toValue(options.targetType) || null
  const targetId = () => toValue(options.targetId) || null
  const givenRunId = () => toValue(options.runId) || null
  const contextKey = () => {
    const context = auth.profileContexts.activeContext.value
    return JSON.stringify([projectId(), targetType(), targetId(), context?.profileId ?? null, context?.activeTeamId ?? null])
  }
  const current = (): LoadContext => ({ generation, key: contextKey() })
  const holds = (context: LoadContext, runId?: string) =>
    context.generation === generation && context.key === contextKey() && (runId === undefined || snapshot.value?.id === runId)
  const base = () => servicePath`/projects/${projectId()!}/roadmap-executions`

  function resetEvents(): void {
    lastSequence = 0
    seen.clear()
    events.value = []
  }

  function addEvents(incoming: RoadmapEvent[]): void {
    let changed = false
    for (const event of incoming) {
      if (seen.has(event.sequence)) continue
      seen.add(event.sequence)
      events.value.push(event)
      changed = true
      if (event.sequence > lastSequence) lastSequence = event.sequence
    }
    if (!changed) return
    events.value.sort((a, b) => a.sequence - b.sequence)
    triggerRef(events)
  }

  // Background following of the shown run, until it ends.
  let stopFollowing: (() => void) | null = null
  let followedRunId: string | null = null
  function follow(run: RoadmapExecution): void {
    const context = auth.profileContexts.activeContext.value
    const project = projectId()
    if (!context || !project) return
    if (roadmapHasEnded(run)) {
      stopFollowing?.()
      stopFollowing = null
      followedRunId = null
      useBackgroundActivityStore().removeRun(context.profileId, project, run.id)
      return
    }
    if (followedRunId === run.id) return
    stopFollowing?.()
    followedRunId = run.id
    stopFollowing = followBackgroundActivity({
      profileId: context.profileId, teamId: context.activeTeamId, projectId: project, kind: 'roadmap', runId: run.id,
      targetType: targetType(), targetId: targetId(),
    }, async () => {
      const context = current()
      await refresh()
      if (!holds(context)) return false
      if (error.value) throw new Error(error.value)
      return true
    })
  }

  function applyRun(run: RoadmapExecution, { resetting = false } = {}): void {
    const previous = snapshot.value
    const next = !run.budgetView && previous && previous.id === run.id && previous.budgetView ? { ...run, budgetView: previous.budgetView } : run
    if (resetting || (previous && previous.id !== run.id)) resetEvents()
    snapshot.value = next
    follow(next)
  }

  async function fetchEvents(context: LoadContext, runId: string): Promise<void> {
    let after = lastSequence
    for (;;) {
      const page = await api()<EventsPage>(servicePath`/projects/${projectId()!}/roadmap-executions/${runId}/events`, {
        query: { afterSequence: after, limit: eventPageLimit },
      })
      if (!holds(context, runId)) return
      addEvents((Array.isArray(page?.data) ? page.data : []).map(eventOf).filter((event): event is RoadmapEvent => event !== null))
      const next = page?.nextCursor
      if (page?.hasMore !== true || next === null || next === undefined) return
      // A cursor that does not move past where this page began would ask for the same pages for ever.
      if (typeof next !== 'number' || !Number.isSafeInteger(next) || next <= after) throw new PagingStalled(roadmapFailures.refresh)
      after = next
      if (next > lastSequence) lastSequence = next
    }
  }

  function failed(context: LoadContext, failure: unknown, fallback: string): void {
    if (!holds(context) || failure instanceof StaleServiceProfileResponseError) return
    error.value = failure instanceof PagingStalled ? failure.message : apiErrorText(failure, fallback)
  }

  async function restore(): Promise<void> {
    generation += 1
    if (refreshTimer) clearTimeout(refreshTimer)
    refreshTimer = null
    snapshot.value = null
    resetEvents()
    error.value = null
    const project = projectId()
    const runId = givenRunId()
    if (!project || (!runId && (!targetType() || !targetId()))) {
      loading.value = false
      return
    }
    const context = current()
    loading.value = true
    try {
      const answer = runId
        ? await api()(servicePath`/projects/${project}/roadmap-executions/${runId}`)
        : await api()(servicePath`/projects/${project}/roadmap-executions/target/${targetType()!}/${targetId()!}`)
      if (!holds(context)) return
      if (!isRoadmapRun(answer)) return
      applyRun(answer)
      await fetchEvents(context, answer.id)
    } catch (failure) {
      failed(context, failure, roadmapFailures.restore)
    } finally {
      if (holds(context)) loading.value = false
    }
  }

  async function refreshOnce(): Promise<void> {
    const shown = snapshot.value
    if (!shown || !projectId()) return
    const context = current()
    try {
      const answer = await api()(servicePath`/projects/${projectId()!}/roadmap-executions/${shown.id}`)
      if (!holds(context, shown.id) || !isRoadmapRun(answer)) return
      applyRun(answer)
      await fetchEvents(context, answer.id)
      if (holds(context)) error.value = null
    } catch (failure) {
      failed(context, failure, roadmapFailures.refresh)
    }
  }

  /** Reads the run and its new events again; one at a time, one more after it when asked meanwhile. */
  async function refresh(): Promise<void> {
    if (refreshing) {
      refreshAgain = true
      return refreshing
    }
    refreshing = (async () => {
      do {
        refreshAgain = false
        await refreshOnce()
      } while (refreshAgain)
    })().finally(() => { refreshing = null })
    return refreshing
  }

  function scheduleRefresh(): void {
    if (refreshTimer) clearTimeout(refreshTimer)
    refreshTimer = setTimeout(() => {
      refreshTimer = null
      void refresh()
    }, roadmapRefreshDelayMs)
  }

  function receive(event: ServiceEvent): void {
    const update = isRecord(event.data) ? event.data : null
    const shown = snapshot.value
    if (!update || !shown || update.projectId !== projectId() || update.runId !== shown.id || roadmapHasEnded(shown)) return
    const sequence = update.sequence
    if (!isSafeSequence(sequence) || sequence > lastSequence + 1 || !isRecord(update.delta)) {
      if (isSafeSequence(sequence) && sequence <= lastSequence) return
      scheduleRefresh()
      return
    }
    if (sequence <= lastSequence) return
    const merged: RoadmapExecution = { ...shown, ...update.delta }
    if (typeof update.status === 'string') merged.status = update.status
    snapshot.value = merged
    addEvents([{
      id: typeof update.eventId === 'string' ? update.eventId : undefined, sequence,
      type: typeof update.eventType === 'string' ? update.eventType : undefined,
      createdAt: typeof update.createdAt === 'string' ? update.createdAt : undefined,
      metadata: isRecord(update.metadata) ? update.metadata : {},
    }])
    lastSequence = sequence
    follow(merged)
  }

  async function launch(body: RoadmapLaunchBody): Promise<RoadmapExecution | null> {
    if (launching.value || !projectId() || !targetType()) return null
    generation += 1
    const context = current()
    launching.value = true
    error.value = null
    try {
      const target = targetType() === 'list' ? { targetType: 'list' } : { targetType: targetType(), targetId: targetId() }
      const answer = await api()(base(), { method: 'POST', body: { ...target, ...body } })
      if (!holds(context) || !isRoadmapRun(answer)) return null
      applyRun(answer, { resetting: true })
      await fetchEvents(context, answer.id)
      return answer
    } catch (failure) {
      failed(context, failure, roadmapFailures.start)
      return null
    } finally {
      launching.value = false
    }
  }

  async function control(action: string, resolution?: string, resolutionNote?: string, budget?: 'extend' | 'renew'): Promise<boolean> {
    const shown = snapshot.value
    if (controlling.value || !shown || !projectId()) return false
    const context = current()
    controlling.value = true
    error.value = null
    try {
      const body: Record<string, unknown> = { action }
      if (resolution !== undefined) body.resolution = resolution
      if (resolutionNote !== undefined) body.resolutionNote = resolutionNote
      if (budget !== undefined) body.budget = budget
      const answer = await api()(servicePath`/projects/${projectId()!}/roadmap-executions/${shown.id}/control`, { method: 'POST', body })
      if (!holds(context, shown.id)) return false
      if (isRoadmapRun(answer)) {
        applyRun(answer)
        await fetchEvents(context, answer.id)
      }
      return true
    } catch (failure) {
      failed(context, failure, roadmapFailures.control)
      return false
    } finally {
      controlling.value = false
    }
  }

  let unsubscribe: (() => void) | null = null
  function start(): void {
    if (!stream.isConnected.value) void stream.connect()
    unsubscribe = stream.onEvent('roadmap-execution', receive)
    void restore()
  }
  watch(() => [contextKey(), givenRunId()], () => void restore())
  watch(stream.reconnectGeneration, (now, before) => {
    if (now > before && snapshot.value) scheduleRefresh()
  })
  start()

  if (getCurrentScope()) {
    onScopeDispose(() => {
      generation += 1
      if (refreshTimer) clearTimeout(refreshTimer)
      unsubscribe?.()
      stopFollowing?.()
    })
  }

  return { snapshot, events, loading, launching, controlling, error, launch, refresh, control, restore }
}

export type RoadmapExecutionClient = ReturnType<typeof useRoadmapExecutionClient>
