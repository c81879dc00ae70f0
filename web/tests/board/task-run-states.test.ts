import { afterEach, beforeEach, expect, it } from 'vitest'
import { createApp, defineComponent, type App } from 'vue'
import { runStatesReadGapMs, useTaskRunStates } from '../../app/composables/tasks/useTaskRunStates'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { useReferenceService } from '../support/devservice'
import { closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, signInActive } from '../realtime/harness'

const service = useReferenceService()
const projectId = 'project-demo-personal'
let app: App | null = null

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => {
  app?.unmount()
  app = null
  closeWindow()
})

function mountStates(): ReturnType<typeof useTaskRunStates> {
  let states!: ReturnType<typeof useTaskRunStates>
  app = createApp(defineComponent({ setup: () => {
    states = useTaskRunStates(() => projectId)
    return () => null
  } }))
  app.mount(document.createElement('div'))
  return states
}

const reads = async () => (await service.requests())
  .filter(request => request.path === `/api/v1/task-executions/projects/${projectId}/latest-states`).length

it('reads the run states once, four seconds after the previous read, for a burst of lifecycle events', { timeout: 30_000 }, async () => {
  await service.fixture('task-tries', { projectId, taskId: 'task-ran', count: 1, state: 'incomplete' })
  const { states, refresh } = mountStates()
  await eventually(() => states.value['task-ran']?.state === 'incomplete', 'the first read')
  await eventually(() => useServiceEventStream().isConnected.value, 'the channel')
  await eventually(async () => {
    const log = await realtimeLog(service)
    return [...log.subscriptions.flatMap(entry => entry.types), ...log.connects.flatMap(entry => entry.eventTypes ?? [])].includes('task-execution-lifecycle')
  }, 'the subscription')
  // A read just before the burst: the next one may start no sooner than four seconds after it.
  const readStartedAfter = Date.now()
  await refresh()
  expect(await reads()).toBe(2)
  await emitEvent(service, 'task-execution-lifecycle', { projectId, runId: 'task-ran-try-1' }, { count: 5 })
  await emitEvent(service, 'task-execution-lifecycle', { projectId: 'project-elsewhere', runId: 'x' })
  await new Promise(resolve => setTimeout(resolve, 1000))
  expect(await reads()).toBe(2)
  await eventually(async () => (await reads()) === 3, 'the read after the burst', 10_000)
  expect(Date.now() - readStartedAfter).toBeGreaterThanOrEqual(runStatesReadGapMs)
  await new Promise(resolve => setTimeout(resolve, 500))
  expect(await reads()).toBe(3)
})
