import { computed, getCurrentScope, onScopeDispose, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { isRecord, runStatus, type TaskExecutionRun } from '../../utils/execution/task-run'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../../utils/service-errors'
import { useSessionEventFilter } from '../research/useSessionEventFilter'
import { useServiceAuth } from '../useServiceAuth'
import { useServiceEventStream } from '../useServiceEventStream'
import { runLoadFailure, useTaskExecutionRunClient, type ControlRequest, type ShellDecision } from './useTaskExecutionRunClient'

// The latest run of a task (or a given one), looked up and kept fresh: a newer run announced by
// the service replaces the shown one.

export const foreignRunFailure = 'The requested task-execution run does not belong to this project and task.'

export interface TaskExecutionRunViewOptions {
  projectId: MaybeRefOrGetter<string | null | undefined>
  taskId: MaybeRefOrGetter<string | null | undefined>
  runId?: MaybeRefOrGetter<string | null | undefined>
  onLatestRunChanged?: (run: TaskExecutionRun | null) => void
}

export function useTaskExecutionRunView(options: TaskExecutionRunViewOptions) {
  const auth = useServiceAuth()
  const stream = useServiceEventStream()
  const lookedUp = shallowRef<TaskExecutionRun | null>(null)
  const lookupLoading = ref(false)
  const lookupError = ref<string | null>(null)

  const projectId = () => toValue(options.projectId) || null
  const taskId = () => toValue(options.taskId) || null
  const givenRunId = () => toValue(options.runId) || null
  const threadId = computed(() => (typeof lookedUp.value?.sessionId === 'string' ? lookedUp.value.sessionId : null))

  const filter = useSessionEventFilter(threadId, projectId)
  const client = useTaskExecutionRunClient({
    projectId,
    taskId,
    sessionId: threadId,
    subscribe: handler => filter.onEvent('task-execution', handler),
    subscribeUsage: handler => filter.onEvent('execution:queue', handler),
    connected: filter.isConnected,
    initialRun: lookedUp,
    runId: givenRunId,
  })

  let generation = 0
  let lookingUp = false
  let pendingTrigger: string | null | undefined
  let handledRunId: string | null = null

  async function fetchRun(project: string, task: string, runId: string | null): Promise<TaskExecutionRun | null> {
    const path = runId ? servicePath`/task-executions/${runId}` : servicePath`/projects/${project}/tasks/${task}/task-execution`
    const answer = await serviceApi().api<{ run?: unknown }>(path)
    const run = isRecord(answer) && isRecord(answer.run) && typeof answer.run.id === 'string' ? answer.run as TaskExecutionRun : null
    if (runId && run && (run.id !== runId || run.projectId !== project || run.roadmapTaskId !== task)) throw new Error(foreignRunFailure)
    return run
  }

  async function lookUp(trigger?: string | null): Promise<void> {
    const project = projectId()
    const task = taskId()
    if (!project || !task) return
    if (lookingUp) {
      pendingTrigger = trigger ?? null
      return
    }
    const started = generation
    lookingUp = true
    lookupLoading.value = true
    try {
      const run = await fetchRun(project, task, givenRunId())
      if (started !== generation) return
      lookupError.value = null
      lookedUp.value = run
      if (!givenRunId()) reportLatest(run)
    } catch (failure) {
      if (started === generation && !(failure instanceof StaleServiceProfileResponseError)) lookupError.value = apiErrorText(failure, runLoadFailure)
    } finally {
      if (started === generation) {
        lookingUp = false
        lookupLoading.value = false
        const again = pendingTrigger
        pendingTrigger = undefined
        if (again !== undefined && (again === null || again !== lookedUp.value?.id)) void lookUp(again)
      }
    }
  }

  function restart(): void {
    generation += 1
    lookingUp = false
    pendingTrigger = undefined
    handledRunId = null
    reported = undefined
    lookedUp.value = null
    lookupError.value = null
    lookupLoading.value = false
    void lookUp()
  }
  watch(() => [projectId(), taskId(), givenRunId(), auth.profileContexts.activeContext.value?.profileId, auth.profileContexts.activeContext.value?.activeTeamId], restart)

  const stopLifecycle = stream.onEvent('task-execution-lifecycle', (event) => {
    const data = isRecord(event.data) ? event.data : null
    if (!data || data.projectId !== projectId() || data.taskId !== taskId() || typeof data.runId !== 'string') return
    const current = client.run.value?.id ?? lookedUp.value?.id
    if (data.runId === current || data.runId === handledRunId) return
    handledRunId = data.runId
    void lookUp(data.runId)
  })

  // The caller hears of each shown run and status once; the client's moment without a run while
  // it loads the looked-up one is not a change.
  let reported: string | undefined
  function reportLatest(run: TaskExecutionRun | null): void {
    const key = run ? `${run.id}\u0000${runStatus(run)}` : ''
    if (key === reported) return
    reported = key
    options.onLatestRunChanged?.(run)
  }
  watch(() => [client.run.value?.id, runStatus(client.run.value)], () => {
    if (!givenRunId() && client.run.value) reportLatest(client.run.value)
  })

  restart()
  if (getCurrentScope()) onScopeDispose(() => {
    generation += 1
    stopLifecycle()
  })

  const swallow = (work: Promise<void>) => work.catch(() => {})

  return {
    ...client,
    loading: computed(() => lookupLoading.value || client.loading.value),
    error: computed(() => client.error.value ?? lookupError.value),
    handleControl: (request: ControlRequest) => swallow(client.control(request)),
    handleTodoRevalidation: (todoId: string) => swallow(client.revalidateTodo(todoId)),
    handleShellApproval: (decision: ShellDecision) => swallow(client.decideShellApproval(decision)),
    retry(): Promise<void> {
      if (threadId.value) return client.refresh()
      lookupError.value = null
      return lookUp()
    },
  }
}

export type TaskExecutionRunView = ReturnType<typeof useTaskExecutionRunView>
