import { afterEach, beforeEach, expect, it } from 'vitest'
import { createApp, defineComponent, ref, type App } from 'vue'
import { useTaskLatestRun } from '../../app/composables/tasks/useTaskLatestRun'
import type { ResearchSession } from '../../app/stores/projects'
import { threadAbout } from '../../app/utils/view-actions'
import { useReferenceService } from '../support/devservice'
import { closeWindow, eventually, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const projectId = 'project-demo-personal'
let app: App | null = null

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service)])
  await signInActive(service)
  await service.fixture('runs', {
    taskRuns: [
      { id: 'run-slow', projectId, taskId: 'task-slow', sessionId: 'thread-slow' },
      { id: 'run-quick', projectId, taskId: 'task-quick', sessionId: 'thread-quick' },
    ],
  })
})
afterEach(() => {
  app?.unmount()
  app = null
  closeWindow()
})

function mountLatestRun(taskId: ReturnType<typeof ref<string>>) {
  let latest!: ReturnType<typeof useTaskLatestRun>
  app = createApp(defineComponent({ setup: () => {
    latest = useTaskLatestRun(() => projectId, taskId)
    return () => null
  } }))
  app.mount(document.createElement('div'))
  return latest
}

const answered = async (taskId: string) => (await service.requests())
  .some(request => request.path === `/api/v1/projects/${projectId}/tasks/${taskId}/task-execution`)

it('keeps the run of the task shown now when an older read answers later', { timeout: 20_000 }, async () => {
  await service.fixture('delay', { ms: 600, method: 'GET', path: `/api/v1/projects/${projectId}/tasks/task-slow/task-execution` })
  const taskId = ref('task-slow')
  const { run } = mountLatestRun(taskId)
  taskId.value = 'task-quick'
  await eventually(() => run.value?.sessionId === 'thread-quick', 'the newer run')
  await eventually(() => answered('task-slow'), 'the older answer')
  await new Promise(resolve => setTimeout(resolve, 0))
  expect(run.value?.sessionId).toBe('thread-quick')
})

it('counts a failed read as no run', { timeout: 20_000 }, async () => {
  await service.fixture('fail', { status: 403, method: 'GET', path: `/api/v1/projects/${projectId}/tasks/task-quick/task-execution` })
  const { run } = mountLatestRun(ref('task-quick'))
  await eventually(() => answered('task-quick'), 'the read')
  await new Promise(resolve => setTimeout(resolve, 0))
  expect(run.value).toBeNull()
})

it('finds the newest thread about a target among threads listed newest first', () => {
  const sessions: ResearchSession[] = [
    { id: 'about-other', metadata: { researchTarget: { kind: 'task', id: 'task-2' } } },
    { id: 'about-spec', metadata: { researchTarget: { kind: 'specification', id: 'task-1' } } },
    { id: 'newest', metadata: { researchTarget: { kind: 'task', id: 'task-1' } } },
    { id: 'older', metadata: { source: 'task-execution', taskId: 'task-1' } },
    { id: 'plain' },
  ]
  expect(threadAbout(sessions, 'task', 'task-1')?.id).toBe('newest')
  expect(threadAbout(sessions.slice(3), 'task', 'task-1')?.id).toBe('older')
  expect(threadAbout(sessions, 'task', 'task-9')).toBeNull()
})
