// A task run client in a window signed in to the real reference service, in the demo user's
// personal scope, fed through the run thread's own event filter as the run area feeds it.
import { effectScope, type EffectScope } from 'vue'
import { useTaskExecutionRunClient, type TaskExecutionRunClientOptions } from '../../app/composables/execution/useTaskExecutionRunClient'
import { useSessionEventFilter } from '../../app/composables/research/useSessionEventFilter'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { closeWindow, eventually, localProfile, openWindow, realtimeLog, remoteProfile, signInActive, type ReferenceService } from '../realtime/harness'

export { eventually }
export const soloProject = 'project-solo'
export const runThread = 'thread-run'

let scopes: EffectScope[] = []

export async function seedProject(service: ReferenceService): Promise<void> {
  await service.fixture('seed', { projects: [{ id: soloProject, name: 'Solo' }] })
}

export function taskRun(id: string, fields: Record<string, unknown> = {}) {
  return { id, projectId: soloProject, taskId: 'task-1', sessionId: runThread, status: 'running', ...fields }
}

export async function seedTaskRuns(service: ReferenceService, ...runs: Array<Record<string, unknown>>): Promise<void> {
  await service.fixture('runs', { taskRuns: runs })
}

/** Opens a signed-in window and one run client of task-1 in the solo project; the channel is connected. */
export async function openWindowSignedIn(service: ReferenceService, { withRemoteProfile = false } = {}): Promise<void> {
  openWindow(withRemoteProfile ? [localProfile(service), remoteProfile(service)] : [localProfile(service)])
  await signInActive(service)
  const scope = effectScope()
  scopes.push(scope)
  const stream = scope.run(() => useServiceEventStream())!
  void stream.connect()
  await eventually(() => stream.isConnected.value, 'the channel to connect')
}

export function runIn<T>(make: () => T): T {
  const scope = effectScope()
  scopes.push(scope)
  return scope.run(make)!
}

/** Waits until the service delivers run events and usage updates to the window's channel. */
export async function untilSubscribed(service: ReferenceService, types = ['task-execution', 'execution:queue']): Promise<void> {
  await eventually(async () => {
    const subscribed = new Set((await realtimeLog(service)).subscriptions.flatMap(entry => (entry.action === 'subscribe' ? entry.types : [])))
    return types.every(type => subscribed.has(type))
  }, `subscriptions to ${types.join(', ')}`)
}

export function openRunClient(extra: Partial<TaskExecutionRunClientOptions> = {}) {
  return runIn(() => {
    const filter = useSessionEventFilter(runThread, soloProject)
    return useTaskExecutionRunClient({
      projectId: soloProject,
      taskId: 'task-1',
      sessionId: runThread,
      subscribe: handler => filter.onEvent('task-execution', handler),
      subscribeUsage: handler => filter.onEvent('execution:queue', handler),
      connected: filter.isConnected,
      ...extra,
    })
  })
}

export function closeRunClients(): void {
  for (const scope of scopes) scope.stop()
  scopes = []
  stopServiceEventStream()
  closeWindow()
}

export function liveEvents(service: ReferenceService, runId: string, events: Array<Record<string, unknown>>) {
  return service.fixture('task-run-events', { runId, events, live: true })
}

export const sleep = (ms: number) => new Promise(resolve => setTimeout(resolve, ms))

export async function requestsTo(service: ReferenceService, method: string, pathPart: string) {
  return (await service.requests()).filter(request => request.method === method && request.path.includes(pathPart))
}
