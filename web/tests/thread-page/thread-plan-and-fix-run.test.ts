// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useThreadFixRun } from '../../app/composables/thread/useThreadFixRun'
import { useThreadPlan } from '../../app/composables/thread/useThreadPlan'
import { useReferenceService } from '../support/devservice'
import { closeRunClients, openWindowSignedIn, requestsTo, runIn, seedProject, soloProject, taskRun } from '../runs/run-harness'

const service = useReferenceService()

beforeEach(() => seedProject(service))
afterEach(closeRunClients)

describe('the plan beside a thread', () => {
  it('reads the project\'s specifications, then every milestone list, and says why a later read failed while keeping the plan', async () => {
    await openWindowSignedIn(service)
    await service.fixture('plan', {
      projectId: soloProject,
      specifications: [{ id: 'spec-a', title: 'Checkout' }, { id: 'spec-b', title: 'Refunds' }],
      milestones: [{ title: 'Cards', specificationId: 'spec-a' }, { title: 'Partial refunds', specificationId: 'spec-b' }, { title: 'Wallets', specificationId: 'spec-a' }],
    })
    const plan = runIn(() => useThreadPlan(soloProject, () => 'The plan could not be read.'))
    await plan.load()
    expect(plan.error.value).toBeNull()
    expect(plan.loaded.value).toBe(true)
    expect(plan.specifications.value.map(specification => specification.title)).toEqual(['Checkout', 'Refunds'])
    expect(plan.milestones.value.map(milestone => [milestone.title, milestone.specificationId])).toEqual([
      ['Cards', 'spec-a'], ['Wallets', 'spec-a'], ['Partial refunds', 'spec-b'],
    ])
    const reads = await requestsTo(service, 'GET', `/projects/${soloProject}/specifications`)
    expect(reads.map(request => request.path).sort()).toEqual([
      `/api/v1/projects/${soloProject}/specifications`,
      `/api/v1/projects/${soloProject}/specifications/spec-a/milestones`,
      `/api/v1/projects/${soloProject}/specifications/spec-b/milestones`,
    ])

    await service.fixture('fail', { status: 503, body: { error: 'The plan store is resting' }, method: 'GET', count: 2, path: `/api/v1/projects/${soloProject}/specifications/spec-b/milestones` })
    await plan.load()
    expect(plan.error.value).toBe('The plan store is resting')
    expect(plan.specifications.value).toHaveLength(2)
    expect(plan.milestones.value).toHaveLength(3)
    expect(plan.loading.value).toBe(false)
  })
})

describe('the fix run of a thread', () => {
  it.each([
    ['the newest run the thread made itself', [
      taskRun('fix-old', { runOrigin: 'research_fix', researchSessionId: 'thread-fix', createdAt: '2026-03-01T10:00:00.000Z' }),
      taskRun('fix-new', { runOrigin: 'research_fix', researchSessionId: 'thread-fix', createdAt: '2026-03-02T10:00:00.000Z' }),
    ], false, 'fix-new'],
    ['no run when the thread made none', [taskRun('other', { runOrigin: 'research_fix', researchSessionId: 'another-thread' })], false, null],
    ['no run when the lookup fails', [taskRun('fix-hidden', { runOrigin: 'research_fix', researchSessionId: 'thread-fix' })], true, null],
  ])('finds %s', async (_case, runs, failing, found) => {
    await openWindowSignedIn(service)
    await service.fixture('runs', { taskRuns: runs })
    if (failing) await service.fixture('fail', { status: 500, method: 'GET', count: 2, path: '/api/v1/task-executions/research-sessions/thread-fix' })
    const fixRun = runIn(() => useThreadFixRun('thread-fix'))
    await fixRun.lookUp()
    expect(fixRun.run.value?.id ?? null).toBe(found)
    expect(fixRun.looking.value).toBe(false)
  })
})
