import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useJobWork } from '../../app/composables/jobs/useJobWork'
import { useProjectJobs } from '../../app/composables/jobs/useProjectJobs'
import { installServiceApi } from '../../app/utils/service-api'
import { useReferenceService } from '../support/devservice'
import { signInToReferenceService } from '../services/support'

const service = useReferenceService()
const project = 'project-demo-personal'
const recently = new Date(Date.now() - 60_000).toISOString()

beforeEach(async () => {
  await signInToReferenceService(service, `/v2/projects/${project}/work`)
  await service.fixture('jobs', {
    projectId: project,
    jobs: [
      { id: 'run', kind: 'run', state: 'running', title: 'Ship', startedAt: recently, updatedAt: recently },
      { id: 'do', parentId: 'run', kind: 'do', state: 'waiting', startedAt: recently, updatedAt: recently },
    ],
    work: { do: Array.from({ length: 450 }, (_, index) => ({ id: `w${index}`, at: recently, kind: 'text', text: `line ${index}` })) },
  })
})
afterEach(() => {
  window.localStorage.clear()
  window.sessionStorage.clear()
})

const until = async (check: () => boolean) => {
  for (let tries = 0; tries < 200 && !check(); tries++) await new Promise(resolve => setTimeout(resolve, 10))
  expect(check()).toBe(true)
}

describe('job loaders', () => {
  it('reads the project\'s tree and answers a refused command with the service\'s sentence', async () => {
    const scope = effectScope()
    const jobs = scope.run(() => useProjectJobs(project))!
    await until(() => !jobs.loading.value && jobs.roots.value.length === 1)
    expect([jobs.roots.value[0]!.treeState, jobs.roots.value[0]!.waitingOn]).toEqual(['waiting', 'do'])
    expect(await jobs.command('do', 'stop')).toBe('Only a run or a roadmap can be stopped.')
    expect(await jobs.command('run', 'pause')).toBeUndefined()
    expect(jobs.commanding.value).toEqual({})
    scope.stop()
  })

  it('reads a job\'s work page by page, a second call joining the first', async () => {
    const scope = effectScope()
    const work = scope.run(() => useJobWork(project, 'do'))!
    await Promise.all([work.load(), work.load()])
    expect(work.entries.value).toHaveLength(450)
    expect(work.error.value).toBeNull()
    const reads = (await service.requests()).filter(request => request.path.includes('/jobs/do/work'))
    expect(reads).toHaveLength(3)
    scope.stop()
  })

  it('stops at a page whose cursor does not move on, keeping what it read', async () => {
    const sent: unknown[] = []
    installServiceApi({
      api: (async (_path: string, options: { query: { after: number } }) => {
        sent.push(options.query.after)
        return { entries: [{ id: `e${sent.length}`, kind: 'text', text: 'x' }], cursor: 7, hasMore: true }
      }) as never,
      apiBase: service.endpoint, navigate: () => {}, currentPath: () => '/',
    })
    const scope = effectScope()
    const work = scope.run(() => useJobWork(project, 'do'))!
    await work.load()
    await nextTick()
    expect(sent).toEqual([0, 7])
    expect(work.entries.value.map(entry => entry.id)).toEqual(['e1', 'e2'])
    expect(work.error.value).toBe('What it did could not be read.')
    scope.stop()
  })

  it('drops an answer that comes back after the project changed, and empties without a project', async () => {
    const answers = new Map<string, (value: unknown) => void>()
    installServiceApi({
      api: ((path: string) => new Promise((resolve) => { answers.set(path, resolve) })) as never,
      apiBase: service.endpoint, navigate: () => {}, currentPath: () => '/',
    })
    const project = ref<string | null>('old-project')
    const scope = effectScope()
    const jobs = scope.run(() => useProjectJobs(project))!
    project.value = 'new-project'
    await nextTick()
    answers.get('/projects/new-project/jobs')!({ data: [{ id: 'new', kind: 'run', state: 'done', children: [] }] })
    await until(() => !jobs.loading.value)
    answers.get('/projects/old-project/jobs')!({ data: [{ id: 'old', kind: 'run', state: 'done', children: [] }] })
    await new Promise(resolve => setTimeout(resolve, 20))
    expect(Object.keys(jobs.jobs.value)).toEqual(['new'])
    project.value = null
    await until(() => Object.keys(jobs.jobs.value).length === 0)
    scope.stop()
  })
})
