// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { writeSession } from '../../shell/credentials'
import { remoteProfileId } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'
import {
  closeRunClients, eventually, liveEvents, openRunClient, openWindowSignedIn, requestsTo, seedProject, seedTaskRuns, sleep, soloProject, taskRun, untilSubscribed,
} from './run-harness'

const service = useReferenceService()

beforeEach(() => seedProject(service))
afterEach(closeRunClients)

const sequencesOf = (client: ReturnType<typeof openRunClient>) => client.events.value.map(event => event.sequence)

async function openLoaded(fields: Record<string, unknown> = {}, extra = {}) {
  await seedTaskRuns(service, taskRun('tr-1', { eventCount: 4, ...fields }))
  await openWindowSignedIn(service)
  const client = openRunClient(extra)
  await eventually(() => client.run.value?.id === 'tr-1' && !client.loading.value && client.events.value.length === 4, 'the run and its first page')
  await untilSubscribed(service)
  return client
}

describe('live events of a task run', () => {
  it('applies 5 and 6 after 4 in order, catches up 7 after the gap once, and applies nothing twice', async () => {
    const client = await openLoaded()
    await service.fixture('requests', undefined, 'DELETE')
    await liveEvents(service, 'tr-1', [
      { sequence: 5, eventType: 'progress', metadata: { n: 5 } },
      { sequence: 7, eventType: 'progress', metadata: { n: 7 } },
      { sequence: 6, eventType: 'progress', metadata: { n: 6 } },
    ])
    await eventually(() => sequencesOf(client).length === 7, 'event 7 to be caught up')
    expect(sequencesOf(client)).toEqual([1, 2, 3, 4, 5, 6, 7])
    const catchUps = await requestsTo(service, 'GET', '/events')
    expect(catchUps.map(request => request.query)).toEqual([{ afterSequence: '6', limit: '100' }])
  })

  it('ignores a live copy of a sequence already applied', async () => {
    const client = await openLoaded()
    await liveEvents(service, 'tr-1', [{ sequence: 3, eventType: 'run.failed', metadata: { to: 'failed' } }, { sequence: 5, eventType: 'progress' }])
    await eventually(() => sequencesOf(client).length === 5, 'event 5')
    expect(client.events.value[2]!.eventType).toBe('progress')
    expect(client.run.value!.status).toBe('running')
  })

  it('shows a new run with empty events when another run of the thread starts planning', async () => {
    const client = await openLoaded()
    await seedTaskRuns(service, taskRun('tr-2', { status: 'planning', createdAt: '2099-01-01T00:00:00.000Z' }))
    await liveEvents(service, 'tr-2', [{ sequence: null, eventType: 'run.planning', metadata: {} }])
    await eventually(() => client.run.value?.id === 'tr-2', 'the new run')
    expect(client.events.value).toEqual([])
  })

  it('makes the turn-limit escalation from the pause itself and keeps it when a run of another limit resumes', async () => {
    const escalation = { kind: 'execution_turn_limit', turnLimitId: 'tl-1', todoId: 't1', maxTurns: 30, message: 'Turns are used up' }
    const client = await openLoaded()
    // What the service holds after these events, so the refresh the pause asks for agrees.
    await seedTaskRuns(service, taskRun('tr-1', { eventCount: 4, pendingEscalation: escalation }))
    await liveEvents(service, 'tr-1', [
      { sequence: 5, eventType: 'run.paused', metadata: { to: 'paused', reason: 'execution_turn_limit', turnLimitId: 'tl-1', todoId: 't1', maxTurns: 30, message: 'Turns are used up' } },
    ])
    await eventually(() => client.run.value?.status === 'paused', 'the pause')
    expect(client.run.value!.pendingEscalation).toEqual(escalation)
    await liveEvents(service, 'tr-1', [{ sequence: 6, eventType: 'run.running', metadata: { to: 'running', turnLimitId: 'tl-2' } }])
    await eventually(() => client.run.value?.status === 'running', 'the resume')
    expect(client.run.value!.pendingEscalation).toEqual(escalation)
  })

  it('never lets an event without a string run id touch the run', async () => {
    const client = await openLoaded()
    await service.fixture('emit', {
      type: 'task-execution', userId: 'user-demo', scope: { projectId: soloProject, sessionId: 'thread-run' },
      data: { projectId: soloProject, sessionId: 'thread-run', runId: 7, sequence: 5, eventType: 'run.failed', data: { to: 'failed' } },
    })
    await sleep(300)
    expect([client.run.value!.status, client.events.value.length]).toEqual(['running', 4])
  })
})

describe('older events of a run', () => {
  it('shows the newest 100 first and pages back to the first event on request', async () => {
    await seedTaskRuns(service, taskRun('tr-1', { eventCount: 150 }))
    await openWindowSignedIn(service)
    const client = openRunClient()
    await eventually(() => client.events.value.length === 100 && !client.loading.value, 'the newest page')
    expect([sequencesOf(client)[0], sequencesOf(client).at(-1), client.hasMoreEvents.value]).toEqual([51, 150, true])
    await client.loadMoreEvents()
    expect([client.events.value.length, sequencesOf(client)[0], client.hasMoreEvents.value]).toEqual([150, 1, false])
    expect((await requestsTo(service, 'GET', '/events')).map(request => request.query.beforeSequence)).toEqual(['9007199254740991', '51'])
  })
})

describe('usage, profiles and reconnection', () => {
  it('keeps the numbers of a usage-updated event applied while an older usage answer was on its way', async () => {
    await seedTaskRuns(service, taskRun('tr-1', { eventCount: 1, usage: { promptTokens: 1, completionTokens: 1, totalTokens: 2 } }))
    await service.fixture('delay', { ms: 600, method: 'GET', path: `/api/v1/projects/${soloProject}/tasks/task-1/task-execution/tr-1/usage` })
    await openWindowSignedIn(service)
    const client = openRunClient()
    await eventually(() => client.run.value?.id === 'tr-1', 'the run')
    await untilSubscribed(service)
    await service.fixture('emit', {
      type: 'execution:queue', userId: 'user-demo', scope: { projectId: soloProject },
      data: { kind: 'usage-updated', projectId: soloProject, version: 3, sessions: { 'thread-run': { promptTokens: 10, completionTokens: 20, totalTokens: 30 } } },
    })
    await eventually(() => client.tokenUsage.value.totalTokens === 30, 'the live usage')
    await eventually(() => !client.loading.value, 'the first load to end')
    expect(client.tokenUsage.value.totalTokens).toBe(30)
  })

  it('drops the answer of a profile that was left while the run loaded', async () => {
    await seedTaskRuns(service, taskRun('tr-1'))
    await service.fixture('seed', { users: [{ id: 'user-other', name: 'Other', email: 'other@quorbital.test' }] })
    await openWindowSignedIn(service, { withRemoteProfile: true })
    const other = await service.fixture('session', { action: 'issue', userId: 'user-other' })
    await writeSession(remoteProfileId, other.token)
    await service.fixture('delay', { ms: 500, method: 'GET', path: `/api/v1/projects/${soloProject}/tasks/task-1/task-execution` })
    const client = openRunClient()
    await eventually(async () => (await requestsTo(service, 'GET', '/task-execution')).length > 0 || client.loading.value, 'the load to start')
    await useServiceAuth().activateServiceProfile(remoteProfileId)
    await sleep(800)
    expect(client.run.value).toBeNull()
  })

  it('reads the run and its usage again after a reconnection, without events', async () => {
    const client = await openLoaded()
    await service.fixture('requests', undefined, 'DELETE')
    await service.fixture('drop-sockets', {})
    await eventually(async () => (await requestsTo(service, 'GET', '/usage')).length > 0, 'the usage to be read again', 15_000)
    await eventually(async () => (await requestsTo(service, 'GET', '/task-execution')).length > 0, 'the run to be read again')
    expect(await requestsTo(service, 'GET', '/events')).toEqual([])
    expect(client.run.value?.id).toBe('tr-1')
  })
})

describe('controls and reports', () => {
  it('sends one control at a time, and shows a refusal while keeping the run', async () => {
    const client = await openLoaded()
    const first = client.control({ action: 'pause' })
    const second = client.control({ action: 'stop' })
    await Promise.all([first, second])
    expect((await requestsTo(service, 'POST', '/control')).map(request => request.body)).toEqual([{ action: 'pause' }])
    await eventually(() => client.run.value?.status === 'paused', 'the pause')
    await expect(client.control({ action: 'pause', todoId: undefined })).rejects.toBeTruthy()
    expect(client.error.value).toBe('Invalid request: The action pause is not possible while the run is paused.')
    expect(client.run.value!.status).toBe('paused')
  })

  const reportCases: Array<[string, string | null, 'md' | 'html', string | undefined, string]> = [
    ['a TODO whose id holds a slash and a space, without a name', null, 'md', 'a/b c', 'todo-a_b_c.md'],
    ['the run, without a name', null, 'html', undefined, 'task-execution-tr-1.html'],
    ['a name that climbs folders', '../../x.md', 'md', undefined, 'x.md'],
  ]
  for (const [name, filename, format, todoId, saved] of reportCases) {
    it(`saves the report of ${name} as "${saved}" with the served bytes`, async () => {
      const client = await openLoaded({ todos: [{ id: 'a/b c', title: 'One' }], reports: { run: '# Whole run', todos: { 'a/b c': '# One TODO' } } })
      await service.fixture('report-filename', { filename })
      const written: { name?: string, text?: string } = {}
      Object.assign(window, {
        showSaveFilePicker: async ({ suggestedName }: { suggestedName: string }) => {
          written.name = suggestedName
          return { createWritable: async () => ({ write: async (blob: Blob) => { written.text = await blob.text() }, close: async () => {} }) }
        },
      })
      await client.downloadReport(format, todoId)
      expect(client.reportError.value).toBeNull()
      expect(written).toEqual({ name: saved, text: todoId ? '# One TODO' : '# Whole run' })
      delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker
    })
  }

  it('says the report could not be downloaded when the service refuses it', async () => {
    const client = await openLoaded()
    await service.fixture('fail', { status: 500, method: 'GET', path: '/api/v1/projects/*' })
    await client.downloadReport('md')
    expect(client.reportError.value).toBe('Unable to download the task execution report.')
  })
})

describe('a run started to fix a conversation\'s findings', () => {
  it('finds the conversation\'s fix run, refuses a run of another origin, and answers its approvals at shell-approvals', async () => {
    await seedTaskRuns(service,
      taskRun('tr-fix', { sessionId: 'thread-exec', runOrigin: 'research_fix', researchSessionId: 'thread-research', pendingApprovals: [{ id: 'ap-9', status: 'pending' }] }),
      taskRun('tr-plain', { sessionId: 'thread-exec-2', researchSessionId: 'thread-other' }))
    await openWindowSignedIn(service)
    const fix = openRunClient({ researchFix: { researchSessionId: 'thread-research' }, sessionId: 'thread-research' })
    await eventually(() => fix.run.value?.id === 'tr-fix' && !fix.loading.value, 'the fix run')
    await fix.decideShellApproval({ approvalId: 'ap-9', decision: 'cancel' })
    expect((await requestsTo(service, 'POST', 'approvals')).map(request => [request.path, request.body])).toEqual([
      ['/api/v1/task-executions/tr-fix/shell-approvals/ap-9', { decision: 'cancel' }],
    ])
    const plain = openRunClient({ researchFix: { researchSessionId: 'thread-other', runId: 'tr-plain' }, sessionId: 'thread-other' })
    await eventually(async () => (await requestsTo(service, 'GET', '/task-executions/tr-plain')).length > 0 && !plain.loading.value, 'the refused run')
    expect(plain.run.value).toBeNull()
  })
})
