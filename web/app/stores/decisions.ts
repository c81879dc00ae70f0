import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import { useServiceAuth } from '../composables/useServiceAuth'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import { decisionAnswerRequest } from '../utils/decisions/decision-answer'
import { decisionsByProject, type Decision, type DecisionOption } from '../utils/decisions/decision-helpers'
import { serviceApi } from '../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../utils/service-errors'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

// The decisions waiting for the user, read while someone holds the store, and their answers.

export const decisionsThrottleMs = 1500
export const decisionsLoadFailure = 'What waits for you could not be read.'
export const answerNotTaken = 'The answer was not taken'
export const answerRetryHint = 'Try again, or open it.'
export const answerRefused = 'This answer cannot be sent from here. Open it instead.'

export interface DecisionNotice {
  id: number
  title: string
  description: string
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function statusOf(failure: unknown): number {
  const status = (failure as { status?: unknown, statusCode?: unknown } | null)
  const value = status?.status ?? status?.statusCode
  return typeof value === 'number' ? value : 0
}

function hasWaitingJob(data: unknown): boolean {
  return isRecord(data) && Array.isArray(data.jobs) && data.jobs.some(job => isRecord(job) && job.state === 'waiting')
}

export const useDecisionsStore = defineStore('decisions', () => {
  const auth = useServiceAuth()
  const decisions = shallowRef<Decision[]>([])
  const loaded = ref(false)
  const error = ref<string | null>(null)
  /** Decision id → the id of the option being sent. */
  const answering = ref<Record<string, string>>({})
  const notice = shallowRef<DecisionNotice | null>(null)
  const byProject = computed(() => decisionsByProject(decisions.value))

  let holders = 0
  let lastLoadStartedAt = Number.NEGATIVE_INFINITY
  let timer: ReturnType<typeof setTimeout> | null = null
  let running: Promise<void> | null = null
  let subscriptions: Array<() => void> = []
  let stopWatches: Array<() => void> = []
  let noticeCount = 0

  const scopeKey = () => {
    const context = auth.profileContexts.activeContext.value
    return JSON.stringify([context?.profileId ?? null, context?.activeTeamId ?? null])
  }

  async function load(): Promise<void> {
    lastLoadStartedAt = Date.now()
    const scope = scopeKey()
    try {
      const answer = await serviceApi().api<{ decisions?: unknown }>('/activity/decisions')
      if (scope !== scopeKey()) return
      decisions.value = Array.isArray(answer?.decisions) ? answer.decisions.filter(isRecord) as Decision[] : []
      error.value = null
    } catch (failure) {
      if (scope !== scopeKey() || failure instanceof StaleServiceProfileResponseError) return
      error.value = apiErrorText(failure, decisionsLoadFailure)
      const status = statusOf(failure)
      if (status < 400 || status >= 500) reportUiDiagnostic('browser', failure, { operation: 'decisions_load' })
    }
    loaded.value = true
  }

  async function fire(): Promise<void> {
    timer = null
    if (running) await running
    const work = load()
    running = work
    await work
    if (running === work) running = null
  }

  /** Schedules one load, no sooner than the throttle after the previous one started. */
  function refresh(): void {
    if (timer) return
    const wait = Math.max(0, lastLoadStartedAt + decisionsThrottleMs - Date.now())
    timer = setTimeout(() => void fire(), wait)
  }

  function empty(): void {
    decisions.value = []
    loaded.value = false
    error.value = null
    answering.value = {}
  }

  function start(): void {
    const stream = useServiceEventStream()
    if (!stream.isConnected.value) void stream.connect()
    subscriptions = [
      stream.onEvent('decisions:changed', refresh),
      stream.onEvent('task-execution-lifecycle', refresh),
      stream.onEvent('roadmap-execution', refresh),
      stream.onEvent('jobs:changed', (event) => { if (hasWaitingJob(event.data)) refresh() }),
    ]
    stopWatches = [
      watch(stream.reconnectGeneration, refresh),
      watch(scopeKey, () => {
        empty()
        refresh()
      }, { flush: 'sync' }),
    ]
    refresh()
  }

  function stop(): void {
    for (const remove of [...subscriptions, ...stopWatches]) remove()
    subscriptions = []
    stopWatches = []
    if (timer) clearTimeout(timer)
    timer = null
  }

  /** Holds the store: it loads and follows changes while held. Answers the release. */
  function acquire(): () => void {
    holders += 1
    if (holders === 1) start()
    let released = false
    return () => {
      if (released) return
      released = true
      holders -= 1
      if (holders === 0) stop()
    }
  }

  function showNotice(title: string, description: string): void {
    noticeCount += 1
    notice.value = { id: noticeCount, title, description }
  }

  function notAnswered(decision: Decision, option: DecisionOption, failure: unknown): void {
    if (failure instanceof StaleServiceProfileResponseError) return
    showNotice(answerNotTaken, apiErrorText(failure, answerRetryHint))
    const status = statusOf(failure)
    if (status < 400 || status >= 500) reportUiDiagnostic('browser', failure, { operation: 'decision_answer', decisionId: decision.id, optionId: option.id })
  }

  /** Sends the option's answer request; true when the service took it. */
  async function answer(decision: Decision, option: DecisionOption): Promise<boolean> {
    if (answering.value[decision.id]) return false
    const request = decisionAnswerRequest(option)
    if (!request) {
      showNotice(answerNotTaken, answerRefused)
      reportUiDiagnostic('browser', new Error('A decision answer was refused before it was sent.'), {
        operation: 'decision_answer_refused', decisionId: decision.id, optionId: option.id,
      })
      return false
    }
    answering.value = { ...answering.value, [decision.id]: option.id }
    try {
      await serviceApi().api(request.path, { method: request.method, ...(request.body ? { body: request.body } : {}) })
      decisions.value = decisions.value.filter(waiting => waiting.id !== decision.id)
      refresh()
      return true
    } catch (failure) {
      notAnswered(decision, option, failure)
      refresh()
      return false
    } finally {
      const { [decision.id]: _sent, ...others } = answering.value
      answering.value = others
    }
  }

  return { decisions, byProject, loaded, error, answering, notice, acquire, answer, refresh }
})
