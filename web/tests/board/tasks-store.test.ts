import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useTasksStore, type Task } from '../../app/stores/tasks'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { useReferenceService } from '../support/devservice'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, signInActive } from '../realtime/harness'

const service = useReferenceService()
const projectId = 'project-demo-personal'
let reported: Array<Record<string, unknown>> = []
let toasts: Array<{ title: string, description?: string, color: string }> = []

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service)])
  await signInActive(service)
  reported = []
  toasts = []
  vi.stubGlobal('useToast', () => ({ add: (toast: typeof toasts[number]) => toasts.push(toast) }))
  useUiDiagnosticReporter(createUiDiagnosticReporter(async (record) => {
    reported.push(JSON.parse(record).context ?? {})
  }, true))
})
afterEach(() => {
  useTasksStore().stopSSE()
  vi.unstubAllGlobals()
  closeWindow()
})

async function seedTask(title: string, status = 'todo', extra: Record<string, unknown> = {}): Promise<Task> {
  return (await service.fixture('task', { projectId, title, status, ...extra })).task
}

async function reportedOperation(operation: string) {
  await eventually(() => reported.some(context => context.operation === operation), `the diagnostic ${operation}`)
}

/** Waits until the channel is up and the service sends this window the task events. */
async function listening() {
  await eventually(() => useServiceEventStream().isConnected.value, 'the channel')
  await eventually(async () => (await realtimeLog(service)).subscriptions.some(entry => entry.types.includes('task:deleted'))
    || (await realtimeLog(service)).connects.some(entry => entry.eventTypes?.includes('task:deleted')), 'the subscription')
}

async function statusRequests(id: string) {
  return (await service.requests()).filter(request => request.method === 'PATCH' && request.path === `/api/v1/tasks/${id}/status`)
}

async function boardWith(...tasks: Array<[string, string]>) {
  const seeded = []
  for (const [title, status] of tasks) seeded.push(await seedTask(title, status))
  const store = useTasksStore()
  await store.fetchTasks({ projectId, pageSize: 100 })
  return { store, seeded }
}

describe('moving a task on the board', () => {
  it.each([
    ['todo', 'done'], ['todo', 'review'], ['in_progress', 'done'], ['review', 'todo'], ['done', 'review'],
  ])('refuses %s → %s before any request and keeps the card', async (from, to) => {
    const { store, seeded } = await boardWith(['Mover', from])
    const id = seeded[0]!.id
    await expect(store.moveTask(id, to)).rejects.toThrow(`Invalid transition: ${from} → ${to}`)
    expect(store.tasks.find(task => task.id === id)?.status).toBe(from)
    expect(await statusRequests(id)).toEqual([])
    expect(reported.map(context => context.operation)).toContain('task_move')
  })

  it.each([
    ['todo', 'in_progress'], ['in_progress', 'review'], ['in_progress', 'todo'], ['review', 'done'], ['review', 'in_progress'], ['done', 'in_progress'],
  ])('moves %s → %s at once and the service keeps it', async (from, to) => {
    const { store, seeded } = await boardWith(['Mover', from])
    const id = seeded[0]!.id
    const moving = store.moveTask(id, to)
    expect(store.tasks.find(task => task.id === id)?.status).toBe(to)
    await moving
    const listed = await service.fixture('requests', undefined, 'GET')
    expect(listed.requests.some((request: { path: string }) => request.path === `/api/v1/tasks/${id}/status`)).toBe(true)
    const reread = useTasksStore()
    await reread.fetchTasks({ projectId, pageSize: 100 })
    expect(reread.tasks.find(task => task.id === id)?.status).toBe(to)
  })

  it.each([409, 500])('puts the old status back when the service answers %i', async (status) => {
    const { store, seeded } = await boardWith(['Refused', 'todo'])
    const id = seeded[0]!.id
    await service.fixture('fail', { status, method: 'PATCH', path: `/api/v1/tasks/${id}/status`, body: { error: 'Someone moved it first' } })
    const moving = store.moveTask(id, 'in_progress')
    expect(store.tasks.find(task => task.id === id)?.status).toBe('in_progress')
    await expect(moving).rejects.toBeTruthy()
    expect(store.tasks.find(task => task.id === id)?.status).toBe('todo')
    if (status === 500) await reportedOperation('task_move')
  })

  it('does nothing for a task that is not listed', async () => {
    const store = useTasksStore()
    await store.fetchTasks({ projectId })
    await expect(store.moveTask('task-nowhere', 'done')).resolves.toBeUndefined()
    expect(await statusRequests('task-nowhere')).toEqual([])
  })
})

describe('reading the board\'s tasks', () => {
  it('drops the answer of an older request', async () => {
    await seedTask('Slow one', 'todo')
    await seedTask('Fast one', 'review')
    await service.fixture('delay', { ms: 400, method: 'GET', path: '/api/v1/tasks', count: 1 })
    const store = useTasksStore()
    const older = store.fetchTasks({ projectId, pageSize: 100 })
    const newer = store.fetchTasks({ projectId, pageSize: 100, status: 'review' })
    await Promise.all([older, newer])
    expect(store.tasks.map(task => task.title)).toEqual(['Fast one'])
    expect(store.loading).toBe(false)
  })

  it('sends an unassigned milestone filter as it is', async () => {
    await seedTask('Loose', 'todo')
    await seedTask('Placed', 'todo', { milestoneId: 'ms-1' })
    const store = useTasksStore()
    await store.fetchTasks({ projectId, pageSize: 100, milestoneId: 'unassigned' })
    const sent = (await service.requests()).findLast(request => request.path === '/api/v1/tasks')
    expect(sent?.query).toMatchObject({ milestoneId: 'unassigned' })
    const titles = store.tasks.map(task => task.title)
    expect(titles).toContain('Loose')
    expect(titles).not.toContain('Placed')
  })

  it('reads every page of a board of 150 tasks and counts them all', async () => {
    const before = (await service.api('GET', `/tasks?projectId=${projectId}&pageSize=1`, { token: await service.issueToken() })).body.total as number
    for (let index = 0; index < 150; index++) await seedTask(`Bulk ${index}`, index % 2 ? 'todo' : 'done')
    const store = useTasksStore()
    await store.fetchTasks({ projectId, page: 1, pageSize: 100 }, { allPages: true })
    expect(store.total).toBe(before + 150)
    expect(store.tasks).toHaveLength(before + 150)
    expect(new Set(store.tasks.map(task => task.id)).size).toBe(before + 150)
    const pages = (await service.requests()).filter(request => request.path === '/api/v1/tasks' && (request.query as Record<string, string>)?.pageSize === '100')
      .map(request => (request.query as Record<string, string>).page)
    expect(pages).toEqual(['1', '2'])
  })

  it('fails with the diagnostic and rethrows', async () => {
    await service.fixture('fail', { status: 500, method: 'GET', path: '/api/v1/tasks', count: 10 })
    await expect(useTasksStore().fetchTasks({ projectId })).rejects.toBeTruthy()
    await reportedOperation('tasks_fetch')
  })
})

describe('the store\'s own changes and realtime', () => {
  it('creates, says so, and reports a refusal with the service\'s sentence', async () => {
    const store = useTasksStore()
    await store.fetchTasks({ projectId, pageSize: 100 })
    const created = await store.createTask({ projectId, title: 'Fresh', status: 'review' })
    expect(created.status).toBe('review')
    expect(store.tasks.filter(task => task.id === created.id)).toHaveLength(1)
    expect(toasts.at(-1)).toMatchObject({ title: 'Task created', description: 'Fresh', color: 'success' })
    await expect(store.createTask({ projectId, title: 't'.repeat(301) })).rejects.toBeTruthy()
    expect(toasts.at(-1)).toMatchObject({ title: 'Failed to create task', color: 'error' })
    expect(toasts.at(-1)?.description).toMatch(/300 characters/)
    await service.fixture('fail', { status: 500, method: 'POST', path: '/api/v1/tasks', body: {} })
    await expect(store.createTask({ projectId, title: 'Lost' })).rejects.toBeTruthy()
    expect(toasts.at(-1)).toMatchObject({ title: 'Failed to create task', color: 'error' })
    await reportedOperation('task_create')
  })

  it('deletes a task from the list and the service', async () => {
    const { store, seeded } = await boardWith(['Doomed', 'todo'])
    await store.deleteTask(seeded[0]!.id)
    expect(store.tasks.some(task => task.id === seeded[0]!.id)).toBe(false)
    expect(toasts.at(-1)).toMatchObject({ title: 'Task deleted' })
    await expect(store.deleteTask(seeded[0]!.id)).rejects.toBeTruthy()
    expect(toasts.at(-1)).toMatchObject({ title: 'Failed to delete task', color: 'error' })
  })

  it('follows status changes and deletions, and ignores events naming no task', { timeout: 20_000 }, async () => {
    const { store, seeded } = await boardWith(['Watched', 'todo'], ['Other', 'review'])
    const [watched, other] = seeded as [Task, Task]
    await listening()
    await emitEvent(service, 'task:status_changed', { projectId, from: 'todo', to: 'in_progress' })
    await emitEvent(service, 'task:deleted', { projectId })
    await emitEvent(service, 'task:status_changed', { projectId, taskId: watched.id, from: 'todo', to: 'in_progress' })
    await eventually(() => store.tasks.find(task => task.id === watched.id)?.status === 'in_progress', 'the status change')
    expect(store.tasks.some(task => task.id === other.id)).toBe(true)
    await emitEvent(service, 'task:deleted', { projectId, id: other.id })
    await eventually(() => !store.tasks.some(task => task.id === other.id), 'the deletion')
  })

  it('reads again on a task change of its own project only', { timeout: 20_000 }, async () => {
    await boardWith(['Listed', 'todo'])
    const reads = async () => (await service.requests()).filter(request => request.path === '/api/v1/tasks').length
    await listening()
    const before = await reads()
    await emitEvent(service, 'entity:updated', { projectId: 'project-elsewhere', entityType: 'task', entityId: 'x' })
    await emitEvent(service, 'entity:updated', { projectId, entityType: 'milestone', entityId: 'x' })
    await emitEvent(service, 'entity:updated', { projectId, entityType: 'task', entityId: 'x' })
    await eventually(async () => (await reads()) === before + 1, 'one read again')
    await new Promise(resolve => setTimeout(resolve, 200))
    expect(await reads()).toBe(before + 1)
  })
})
