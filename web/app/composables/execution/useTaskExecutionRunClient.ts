import { computed, getCurrentScope, onScopeDispose, ref, shallowRef, toValue, triggerRef, watch, type MaybeRefOrGetter } from 'vue'
import { followBackgroundActivity, useBackgroundActivityStore } from '../../stores/background-activity'
import { newestEventsSequence, eventPageLimit } from '../../utils/activity/canonical-refresh'
import { taskRunHasEnded } from '../../utils/activity/run-outcome'
import { createRunActivity } from '../../utils/execution/run-activity'
import {
  applyRunEvent, isRecord, isSafeSequence, isSignificantRunEvent, mergeRunEvents, normaliseRunEvent, runBelongsHere,
  taskRunBasePath, type ResearchFixOptions, type RunScope, type TaskExecutionRun, type TaskRunEvent,
} from '../../utils/execution/task-run'
import { reportFailure, saveRunReport } from '../../utils/execution/run-report'
import { servicePath } from '../../utils/service-address'
import { serviceApi, serviceApiBase } from '../../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../../utils/service-errors'
import type { ServiceEvent } from '../../utils/realtime/service-event'
import { watchReconnects } from '../research/watchReconnects'
import { useServiceAuth } from '../useServiceAuth'

// The web client of one task execution run: its snapshot, its sequenced event log applied in
// strict order, the agent's live activity, token usage, and the user's controls.

export const runLoadFailure = 'Unable to load task execution.'
export { reportFailure }
export const runTimerMs = 150

export type RunEventSubscription = (handler: (event: ServiceEvent) => void) => () => void

export interface TaskExecutionRunClientOptions {
  projectId: MaybeRefOrGetter<string | null | undefined>
  taskId: MaybeRefOrGetter<string | null | undefined>
  sessionId: MaybeRefOrGetter<string | null | undefined>
  subscribe: RunEventSubscription
  subscribeUsage: RunEventSubscription
  connected: MaybeRefOrGetter<boolean>
  researchFix?: MaybeRefOrGetter<ResearchFixOptions | null | undefined>
  initialRun?: MaybeRefOrGetter<TaskExecutionRun | null | undefined>
  runId?: MaybeRefOrGetter<string | null | undefined>
}

export interface TokenUsage {
  promptTokens: number
  completionTokens: number
  totalTokens: number
  costUsd: number | null
  costSource: string | null
  costPartial: boolean
}

export interface ControlRequest {
  action: string
  todoId?: string
  resolution?: string
  clarificationId?: string
  executionTurnLimitId?: string
  reconciliation?: string
  budget?: string
  shellOperationResolutions?: Array<{ operationId: string, outcome: string }>
}

export interface ShellDecision {
  approvalId: string
  decision: string
}

interface EventPage {
  events?: unknown
  nextSequence?: unknown
}

const controlFields = ['todoId', 'resolution', 'clarificationId', 'executionTurnLimitId', 'reconciliation', 'budget', 'shellOperationResolutions'] as const

const zeroUsage = (): TokenUsage => ({ promptTokens: 0, completionTokens: 0, totalTokens: 0, costUsd: null, costSource: null, costPartial: false })

function usageOf(value: unknown): TokenUsage | null {
  if (!isRecord(value)) return null
  const number = (field: string) => (typeof value[field] === 'number' ? value[field] as number : 0)
  return {
    promptTokens: number('promptTokens'),
    completionTokens: number('completionTokens'),
    totalTokens: number('totalTokens'),
    costUsd: typeof value.costUsd === 'number' ? value.costUsd : null,
    costSource: typeof value.costSource === 'string' ? value.costSource : null,
    costPartial: value.costPartial === true,
  }
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

export function useTaskExecutionRunClient(options: TaskExecutionRunClientOptions) {
  const auth = useServiceAuth()
  const api = () => serviceApi().api

  const run = shallowRef<TaskExecutionRun | null>(null)
  const events = shallowRef<TaskRunEvent[]>([])
  const activity = createRunActivity()
  const modelActivity = shallowRef(activity.state.modelActivity)
  const toolCalls = shallowRef(activity.state.toolCalls)
  const progress = shallowRef(activity.state.progress)
  const tokenUsage = ref<TokenUsage>(zeroUsage())
  const loading = ref(false)
  const loadingEvents = ref(false)
  const loadingMore = ref(false)
  const controlling = ref(false)
  const sendingMessage = ref(false)
  const downloadingReport = ref(false)
  const error = ref<string | null>(null)
  const messageError = ref<string | null>(null)
  const reportError = ref<string | null>(null)
  const olderCursor = ref<number | null>(null)
  const hasMoreEvents = computed(() => olderCursor.value !== null)

  let generation = 0
  let firstPageLoaded = false
  let usageVersion = 0
  let firstLoadRunning = false
  let inHandUsed = false
  let refreshTimer: ReturnType<typeof setTimeout> | null = null
  let refreshWanted = false
  let refreshWithEvents = false
  let refreshing = false
  let catchUpTimer: ReturnType<typeof setTimeout> | null = null
  let catchingUp = false
  let catchUpAgain = false

  const researchFix = () => {
    const given = toValue(options.researchFix)
    return given && given.researchSessionId ? given : null
  }
  const scope = (): RunScope => ({
    projectId: toValue(options.projectId) || '',
    taskId: toValue(options.taskId) || null,
    sessionId: toValue(options.sessionId) || null,
    runId: toValue(options.runId) || researchFix()?.runId || null,
    researchFix: researchFix(),
  })
  const ready = () => {
    const current = scope()
    if (!current.projectId) return false
    return current.researchFix ? true : !!current.taskId && !!current.sessionId
  }
  const basePath = (current: TaskExecutionRun) => taskRunBasePath({
    projectId: scope().projectId, taskId: scope().taskId, runId: current.id, researchFix: !!researchFix(),
  })
  const isCurrent = (load: number, runId?: string) => load === generation && (runId === undefined || run.value?.id === runId)

  function publishActivity(): void {
    modelActivity.value = activity.state.modelActivity
    toolCalls.value = activity.state.toolCalls
    progress.value = activity.state.progress
    triggerRef(toolCalls)
    triggerRef(progress)
  }

  function clearRunState(): void {
    events.value = []
    activity.reset()
    publishActivity()
    tokenUsage.value = zeroUsage()
    olderCursor.value = null
    firstPageLoaded = false
  }

  function highestSequence(): number {
    const list = events.value
    return list.length > 0 ? list[list.length - 1]!.sequence : 0
  }

  function readActivity(event: TaskRunEvent): boolean {
    return activity.read(event.eventType, event.metadata)
  }

  // Pages: every event feeds the activity reader; events after a sequence also move the snapshot.
  function takePage(raw: unknown, applyToRun: boolean): { taken: TaskRunEvent[], significant: boolean } {
    const taken = (Array.isArray(raw) ? raw : []).map(normaliseRunEvent).filter((event): event is TaskRunEvent => event !== null)
    let significant = false
    let moved = false
    let current = run.value
    for (const event of taken) {
      moved = readActivity(event) || moved
      if (applyToRun && current) current = applyRunEvent(current, event)
      if (isSignificantRunEvent(event.eventType)) significant = true
    }
    if (current !== run.value) run.value = current
    if (moved) publishActivity()
    if (mergeRunEvents(events.value, taken)) triggerRef(events)
    return { taken, significant }
  }

  async function fetchRun(): Promise<unknown> {
    const current = scope()
    const inHand = toValue(options.initialRun)
    if (inHand && !inHandUsed) {
      inHandUsed = true
      return inHand
    }
    if (current.researchFix) {
      const answer = current.runId
        ? await api()<{ run?: unknown }>(servicePath`/task-executions/${current.runId}`)
        : await api()<{ run?: unknown }>(servicePath`/task-executions/research-sessions/${current.researchFix.researchSessionId}`)
      return answer?.run ?? null
    }
    const answer = current.runId
      ? await api()<{ run?: unknown }>(servicePath`/task-executions/${current.runId}`)
      : await api()<{ run?: unknown }>(servicePath`/projects/${current.projectId}/tasks/${current.taskId!}/task-execution`)
    return answer?.run ?? null
  }

  async function fetchUsage(load: number, shown: TaskExecutionRun): Promise<void> {
    const versionAtStart = usageVersion
    const answer = await api()(`${basePath(shown)}/usage`)
    if (!isCurrent(load, shown.id) || usageVersion !== versionAtStart) return
    const usage = usageOf(answer)
    if (usage) tokenUsage.value = usage
  }

  async function fetchNewestPage(load: number, shown: TaskExecutionRun): Promise<void> {
    const page = await api()<EventPage>(`${basePath(shown)}/events`, { query: { beforeSequence: newestEventsSequence, limit: eventPageLimit } })
    if (!isCurrent(load, shown.id)) return
    takePage(page?.events, false)
    olderCursor.value = isSafeSequence(page?.nextSequence) ? page.nextSequence : null
  }

  async function fetchEventsAfter(load: number, shown: TaskExecutionRun): Promise<boolean> {
    loadingEvents.value = true
    try {
      const page = await api()<EventPage>(`${basePath(shown)}/events`, { query: { afterSequence: highestSequence(), limit: eventPageLimit } })
      if (!isCurrent(load, shown.id)) return false
      return takePage(page?.events, true).significant
    } finally {
      if (load === generation) loadingEvents.value = false
    }
  }

  function failed(load: number, failure: unknown): void {
    if (load !== generation || failure instanceof StaleServiceProfileResponseError) return
    error.value = apiErrorText(failure, runLoadFailure)
  }

  // Reads the snapshot (and the first page, or the events after the last one when asked).
  async function load(withEvents: boolean): Promise<void> {
    if (!ready()) return
    const started = generation
    loading.value = true
    try {
      const answer = await fetchRun()
      if (started !== generation) return
      const accepted = runBelongsHere(answer, scope()) ? answer : null
      if (!accepted || accepted.id !== run.value?.id) clearRunState()
      run.value = accepted
      if (!accepted) return
      if (!firstPageLoaded) {
        await Promise.all([fetchNewestPage(started, accepted), fetchUsage(started, accepted)])
        if (!isCurrent(started, accepted.id)) return
        firstPageLoaded = true
      } else if (withEvents) {
        await fetchEventsAfter(started, accepted)
      }
      if (started === generation) error.value = null
    } catch (failure) {
      failed(started, failure)
    } finally {
      if (started === generation) loading.value = false
    }
  }

  function clearTimers(): void {
    if (refreshTimer) clearTimeout(refreshTimer)
    if (catchUpTimer) clearTimeout(catchUpTimer)
    refreshTimer = null
    catchUpTimer = null
  }

  function scheduleRefresh(withEvents: boolean, delay = runTimerMs): void {
    refreshWanted = true
    refreshWithEvents ||= withEvents
    if (refreshing || firstLoadRunning) return
    if (refreshTimer) clearTimeout(refreshTimer)
    refreshTimer = setTimeout(() => void runRefresh(), delay)
  }

  async function runRefresh(): Promise<void> {
    refreshTimer = null
    if (refreshing || firstLoadRunning || !refreshWanted) return
    const withEvents = refreshWithEvents
    refreshWanted = false
    refreshWithEvents = false
    refreshing = true
    const started = generation
    try {
      await load(withEvents)
    } finally {
      if (started === generation) {
        refreshing = false
        if (refreshWanted) scheduleRefresh(false, 0)
      }
    }
  }

  function requestCatchUp(): void {
    if (catchingUp) {
      catchUpAgain = true
      return
    }
    if (catchUpTimer) clearTimeout(catchUpTimer)
    catchUpTimer = setTimeout(() => void runCatchUp(), runTimerMs)
  }

  async function runCatchUp(): Promise<void> {
    catchUpTimer = null
    const shown = run.value
    if (!shown) return
    if (!firstPageLoaded) {
      requestCatchUp()
      return
    }
    const started = generation
    catchingUp = true
    try {
      if (await fetchEventsAfter(started, shown)) scheduleRefresh(false)
    } catch (failure) {
      failed(started, failure)
    } finally {
      if (started === generation) {
        catchingUp = false
        if (catchUpAgain) {
          catchUpAgain = false
          requestCatchUp()
        }
      }
    }
  }

  function receive(event: ServiceEvent): void {
    const payload = isRecord(event.data) ? event.data : null
    if (!payload || !ready()) return
    const current = scope()
    if (payload.projectId !== current.projectId) return
    const shown = run.value
    if (current.researchFix) {
      if (shown && payload.sessionId !== shown.sessionId) return
      if (!shown && current.runId && payload.runId !== current.runId) return
    } else if (payload.sessionId !== current.sessionId) {
      return
    }
    const runId = payload.runId
    if (typeof runId !== 'string') return
    const eventType = typeof payload.eventType === 'string' ? payload.eventType : null
    if (!shown || runId !== shown.id) {
      if (eventType === 'run.planning') scheduleRefresh(false)
      return
    }
    const data = isRecord(payload.data) ? payload.data : null
    if (eventType === 'agent.delta' && data && typeof data.delta === 'string' && typeof data.executionId === 'string') {
      if (activity.appendDelta(data)) publishActivity()
      return
    }
    if (isSafeSequence(payload.sequence) && eventType && data) {
      receiveSequenced({ sequence: payload.sequence, eventType, metadata: data, timestamp: text(payload.timestamp) })
      return
    }
    if ((eventType === 'agent.output' || eventType === 'agent.tool_call') && payload.sequence === undefined) {
      if (activity.read(eventType, data)) publishActivity()
      return
    }
    scheduleRefresh(true)
  }

  function receiveSequenced(event: TaskRunEvent): void {
    const highest = highestSequence()
    if (event.sequence <= highest) return
    if (event.sequence > highest + 1) {
      requestCatchUp()
      return
    }
    if (readActivity(event)) publishActivity()
    run.value = applyRunEvent(run.value!, event)
    events.value.push(event)
    triggerRef(events)
    if (isSignificantRunEvent(event.eventType)) scheduleRefresh(false)
  }

  function receiveUsage(event: ServiceEvent): void {
    const payload = isRecord(event.data) ? event.data : null
    if (!payload || payload.kind !== 'usage-updated' || payload.projectId !== scope().projectId) return
    const version = payload.version
    if (typeof version !== 'number' || !Number.isSafeInteger(version) || version <= usageVersion) return
    const threadId = run.value?.sessionId
    const sessions = isRecord(payload.sessions) ? payload.sessions : null
    const entry = typeof threadId === 'string' && sessions ? usageOf(sessions[threadId]) : null
    if (!entry) return
    usageVersion = version
    tokenUsage.value = entry
  }

  async function reloadUsage(): Promise<void> {
    const shown = run.value
    if (!shown) return
    const started = generation
    try {
      await fetchUsage(started, shown)
    } catch {
      // Usage is read again with the next refresh.
    }
  }

  async function refresh(): Promise<void> {
    await load(true)
  }

  async function loadMoreEvents(): Promise<void> {
    const shown = run.value
    const cursor = olderCursor.value
    if (!shown || cursor === null || loadingMore.value) return
    const started = generation
    loadingMore.value = true
    try {
      const page = await api()<EventPage>(`${basePath(shown)}/events`, { query: { beforeSequence: cursor, limit: eventPageLimit } })
      if (!isCurrent(started, shown.id)) return
      takePage(page?.events, false)
      olderCursor.value = isSafeSequence(page?.nextSequence) && page.nextSequence < cursor ? page.nextSequence : null
    } catch (failure) {
      failed(started, failure)
    } finally {
      if (started === generation) loadingMore.value = false
    }
  }

  // Control-type requests exclude each other; each reloads the run after it was taken.
  async function controlTypeRequest(path: string, body: Record<string, unknown> | undefined): Promise<void> {
    const shown = run.value
    if (!shown || controlling.value) return
    const started = generation
    controlling.value = true
    error.value = null
    try {
      await api()(`${basePath(shown)}${path}`, { method: 'POST', body: body ?? {} })
      await load(true)
    } catch (failure) {
      failed(started, failure)
      throw failure
    } finally {
      if (started === generation) controlling.value = false
    }
  }

  function control(request: ControlRequest): Promise<void> {
    const body: Record<string, unknown> = { action: request.action }
    for (const field of controlFields) {
      if (request[field] !== undefined && request[field] !== null) body[field] = request[field]
    }
    return controlTypeRequest('/control', body)
  }

  function revalidateTodo(todoId: string): Promise<void> {
    return controlTypeRequest(servicePath`/todos/${todoId}/revalidate`, undefined)
  }

  function decideShellApproval({ approvalId, decision }: ShellDecision): Promise<void> {
    const path = researchFix() ? servicePath`/shell-approvals/${approvalId}` : servicePath`/approvals/${approvalId}`
    return controlTypeRequest(path, { decision })
  }

  async function sendMessage(message: string): Promise<void> {
    const shown = run.value
    if (!shown || controlling.value || sendingMessage.value) return
    const started = generation
    sendingMessage.value = true
    messageError.value = null
    error.value = null
    try {
      await api()(`${basePath(shown)}/messages`, { method: 'POST', body: { text: message } })
      await load(true)
    } catch (failure) {
      if (started === generation && !(failure instanceof StaleServiceProfileResponseError)) messageError.value = apiErrorText(failure, runLoadFailure)
    } finally {
      if (started === generation) sendingMessage.value = false
    }
  }

  async function downloadReport(format: 'md' | 'html', todoId?: string | null): Promise<void> {
    const shown = run.value
    if (!shown || downloadingReport.value) return
    downloadingReport.value = true
    reportError.value = null
    try {
      const context = auth.profileContexts.activeContext.value
      await saveRunReport({ endpoint: context?.endpoint || serviceApiBase(), token: context?.token, basePath: basePath(shown), runId: shown.id, format, todoId })
    } catch {
      reportError.value = reportFailure
    } finally {
      downloadingReport.value = false
    }
  }

  // Background following of a shown task run, until it ends.
  let stopFollowing: (() => void) | null = null
  let followedKey: string | null = null
  function follow(): void {
    const shown = run.value
    const current = scope()
    const context = auth.profileContexts.activeContext.value
    const threadId = shown && typeof shown.sessionId === 'string' ? shown.sessionId : null
    const key = shown && threadId && context && !current.researchFix && current.taskId ? `${context.profileId}:${shown.id}` : null
    if (shown && key && taskRunHasEnded(shown)) {
      stopFollowing?.()
      stopFollowing = null
      useBackgroundActivityStore().removeRun(context!.profileId, current.projectId, shown.id)
      followedKey = `${key}:ended`
      return
    }
    if (key === followedKey) return
    stopFollowing?.()
    stopFollowing = null
    followedKey = key
    if (!key || !shown || !context) return
    stopFollowing = followBackgroundActivity({
      profileId: context.profileId,
      teamId: context.activeTeamId,
      projectId: current.projectId,
      kind: 'task-execution',
      targetType: 'task',
      targetId: current.taskId,
      sessionId: threadId,
      runId: shown.id,
    }, async () => {
      const started = generation
      await load(false)
      if (started !== generation) return false
      if (error.value) throw new Error(error.value)
      return true
    })
  }
  watch(() => [run.value?.id, run.value?.status, run.value?.sessionId], follow)

  const inputs = () => JSON.stringify([
    scope(), auth.profileContexts.activeContext.value?.profileId ?? null, auth.profileContexts.activeContext.value?.activeTeamId ?? null,
    toValue(options.initialRun)?.id ?? null,
  ])
  function restart(): void {
    generation += 1
    clearTimers()
    refreshWanted = false
    refreshWithEvents = false
    refreshing = false
    catchingUp = false
    catchUpAgain = false
    usageVersion = 0
    inHandUsed = false
    run.value = null
    clearRunState()
    error.value = null
    loading.value = false
    loadingEvents.value = false
    loadingMore.value = false
    controlling.value = false
    sendingMessage.value = false
    if (!ready()) return
    const started = generation
    firstLoadRunning = true
    void load(true).finally(() => {
      if (started !== generation) return
      firstLoadRunning = false
      if (refreshWanted) scheduleRefresh(false, 0)
    })
  }
  watch(inputs, restart)

  watchReconnects(options.connected, () => {
    scheduleRefresh(false)
    void reloadUsage()
  })

  const unsubscribe = options.subscribe(receive)
  const unsubscribeUsage = options.subscribeUsage(receiveUsage)
  restart()

  if (getCurrentScope()) {
    onScopeDispose(() => {
      generation += 1
      clearTimers()
      unsubscribe()
      unsubscribeUsage()
      stopFollowing?.()
    })
  }

  return {
    run, events, modelActivity, toolCalls, progress, tokenUsage,
    loading, loadingEvents, loadingMore, controlling, sendingMessage, downloadingReport,
    error, messageError, reportError, hasMoreEvents,
    refresh, loadMoreEvents, control, sendMessage, revalidateTodo, decideShellApproval, downloadReport,
  }
}

export type TaskExecutionRunClient = ReturnType<typeof useTaskExecutionRunClient>
