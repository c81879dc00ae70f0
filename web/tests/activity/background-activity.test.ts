import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { followBackgroundActivity, useBackgroundActivityStore } from '../../app/stores/background-activity'
import type { BackgroundActivityContext } from '../../app/utils/activity/background-context'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const project = 'project-demo'
const team = 'team-demo'

beforeEach(async () => {
  openWindow([{ ...localProfile(service), activeTeamId: team }])
  await signInActive(service)
  await service.fixture('requests', undefined, 'DELETE')
})
afterEach(closeWindow)

const context = (fields: Partial<BackgroundActivityContext> & Pick<BackgroundActivityContext, 'kind'>): BackgroundActivityContext =>
  ({ profileId: localServiceProfileId, teamId: team, projectId: project, ...fields })

async function requested() {
  return (await service.requests()).map(request => ({ path: request.path.replace('/api/v1', ''), query: request.query }))
}

async function refreshed(followed: BackgroundActivityContext) {
  const store = useBackgroundActivityStore()
  const entry = store.track(followed)
  await store.refresh(entry.key)
  return store.entryFor(followed)
}

describe('refreshing a followed thread from its service', () => {
  beforeEach(() => service.fixture('seed', { threads: [{ id: 's1', projectId: project }, { id: 'a/b', projectId: project }] }))

  it('marks a running thread fresh', async () => {
    const entry = await refreshed(context({ kind: 'research', sessionId: 's1' }))
    expect(entry?.stale).toBe(false)
    expect(await requested()).toEqual([{ path: '/chat/sessions/s1', query: {} }])
  })

  it('drops every entry of a thread the service reports "canceled", and nothing else', async () => {
    const store = useBackgroundActivityStore()
    const sibling = store.track(context({ kind: 'task-execution', sessionId: 's1', runId: 'tr-1' }))
    const other = store.track(context({ kind: 'research', sessionId: 'a/b' }))
    await service.fixture('thread-status', { sessionId: 's1', status: 'canceled' })
    expect(await refreshed(context({ kind: 'research', sessionId: 's1' }))).toBeUndefined()
    expect(Object.keys(store.entries)).toEqual([other.key])
    expect(sibling.key in store.entries).toBe(false)
  })

  it('sends an id with a slash as one path segment', async () => {
    expect((await refreshed(context({ kind: 'research', sessionId: 'a/b' })))?.stale).toBe(false)
    expect(await requested()).toEqual([{ path: '/chat/sessions/a%2Fb', query: {} }])
  })
})

describe('refreshing a followed roadmap run from its service', () => {
  it('reads the run, then its events page by page while the cursor moves', async () => {
    await service.fixture('runs', { roadmaps: [{ id: 'rm-1', projectId: project, eventCount: 150 }] })
    expect((await refreshed(context({ kind: 'roadmap', runId: 'rm-1' })))?.stale).toBe(false)
    expect(await requested()).toEqual([
      { path: `/projects/${project}/roadmap-executions/rm-1`, query: {} },
      { path: `/projects/${project}/roadmap-executions/rm-1/events`, query: { afterSequence: '0', limit: '100' } },
      { path: `/projects/${project}/roadmap-executions/rm-1/events`, query: { afterSequence: '100', limit: '100' } },
    ])
  })

  it('finds the run of a target and drops every entry of that run once it ended', async () => {
    await service.fixture('runs', { roadmaps: [{ id: 'rm-1', projectId: project, targetType: 'specification', targetId: 'spec-1', status: 'completed' }] })
    const store = useBackgroundActivityStore()
    const ofRun = store.track(context({ kind: 'roadmap', runId: 'rm-1', sessionId: 's1' }))
    expect(await refreshed(context({ kind: 'roadmap', targetType: 'specification', targetId: 'spec-1' }))).toBeUndefined()
    expect(ofRun.key in store.entries).toBe(false)
    expect((await requested())[0]!.path).toBe(`/projects/${project}/roadmap-executions/target/specification/spec-1`)
  })

  it('drops the entry of a target that has no run', async () => {
    expect(await refreshed(context({ kind: 'roadmap', targetType: 'task', targetId: 'none' }))).toBeUndefined()
  })

  it('stays stale without a run or a target, asking nothing', async () => {
    expect((await refreshed(context({ kind: 'roadmap' })))?.stale).toBe(true)
    expect(await requested()).toEqual([])
  })
})

describe('refreshing a followed task run from its service', () => {
  beforeEach(() => service.fixture('runs', {
    taskRuns: [
      { id: 'tr-1', projectId: project, taskId: 'task-1', status: 'failed' },
      { id: 'tr-2', projectId: project, taskId: 'task-2', status: 'succeeded' },
    ],
  }))

  it('reads the latest run of the task and its newest events', async () => {
    expect((await refreshed(context({ kind: 'task-execution', targetType: 'task', targetId: 'task-1' })))?.stale).toBe(false)
    expect(await requested()).toEqual([
      { path: `/projects/${project}/tasks/task-1/task-execution`, query: {} },
      { path: `/projects/${project}/tasks/task-1/task-execution/tr-1/events`, query: { beforeSequence: '9007199254740991', limit: '100' } },
    ])
  })

  it('reads a run by its id when no task is followed', async () => {
    expect((await refreshed(context({ kind: 'task-execution', runId: 'tr-1' })))?.stale).toBe(false)
    expect((await requested()).map(request => request.path)).toEqual(['/task-executions/tr-1', '/task-executions/tr-1/events'])
  })

  it('drops the entry of a run that succeeded, while a failed one stays followed', async () => {
    expect(await refreshed(context({ kind: 'task-execution', runId: 'tr-2' }))).toBeUndefined()
    expect(await refreshed(context({ kind: 'task-execution', runId: 'tr-1' }))).toBeDefined()
  })

  it('drops the entry of a task that never ran', async () => {
    expect(await refreshed(context({ kind: 'task-execution', targetType: 'task', targetId: 'task-9' }))).toBeUndefined()
  })
})

describe('whether a profile is read at all', () => {
  it.each<[string, Partial<BackgroundActivityContext>]>([
    ['an entry of another team', { teamId: 'team-other' }],
    ['an entry of no team while the profile works in one', { teamId: null }],
    ['a profile that no longer exists', { profileId: '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63' }],
  ])('is not for %s', async (_case, fields) => {
    expect((await refreshed(context({ kind: 'task-execution', runId: 'tr-1', ...fields })))?.stale).toBe(true)
    expect(await requested()).toEqual([])
  })

  it('is not once the profile is signed out', async () => {
    const { useServiceAuth } = await import('../../app/composables/useServiceAuth')
    useServiceAuth().token.value = null
    expect((await refreshed(context({ kind: 'task-execution', runId: 'tr-1' })))?.stale).toBe(true)
    expect(await requested()).toEqual([])
  })
})

describe('refresh callbacks of the pages that follow a context', () => {
  const followed = context({ kind: 'task-execution', runId: 'tr-1' })

  it('replace the service read while they succeed', async () => {
    const seen: BackgroundActivityContext[] = []
    const stop = followBackgroundActivity(followed, (given) => { seen.push(given); return true })
    const store = useBackgroundActivityStore()
    await store.refresh(store.entryFor(followed)!.key)
    expect(seen).toMatchObject([followed])
    expect(store.entryFor(followed)?.stale).toBe(false)
    expect(await requested()).toEqual([])
    stop()
  })

  it('give way to the service read when one fails', async () => {
    await service.fixture('runs', { taskRuns: [{ id: 'tr-1', projectId: project, taskId: 'task-1' }] })
    followBackgroundActivity(followed, () => true)
    followBackgroundActivity(followed, () => false)
    const store = useBackgroundActivityStore()
    await store.refresh(store.entryFor(followed)!.key)
    expect(store.entryFor(followed)?.stale).toBe(false)
    expect((await requested()).map(request => request.path)).toEqual(['/task-executions/tr-1', '/task-executions/tr-1/events'])
  })

  it('run again when the entry was invalidated while they ran, and once more only', async () => {
    const store = useBackgroundActivityStore()
    let calls = 0
    followBackgroundActivity(followed, () => {
      calls += 1
      if (calls === 1) store.invalidateProfile(localServiceProfileId)
      return true
    })
    const key = store.entryFor(followed)!.key
    await Promise.all([store.refresh(key), store.refresh(key)])
    expect(calls).toBe(2)
    expect(store.entryFor(followed)).toMatchObject({ stale: false, revision: 2 })
  })

  it('stop being called once unregistered', async () => {
    let calls = 0
    const stop = followBackgroundActivity(followed, () => { calls += 1; return true })
    stop()
    await service.fixture('runs', { taskRuns: [{ id: 'tr-1', projectId: project, taskId: 'task-1' }] })
    const store = useBackgroundActivityStore()
    await store.refresh(store.entryFor(followed)!.key)
    expect(calls).toBe(0)
  })
})
