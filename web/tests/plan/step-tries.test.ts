// @vitest-environment-options {"url": "http://localhost:3999/"}
import { createPinia, setActivePinia } from 'pinia'
import { ref } from 'vue'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useStepTries } from '../../app/composables/plan/useStepTries'
import { useReferenceService } from '../support/devservice'
import { closeRunClients, eventually, openWindowSignedIn, runIn, seedProject, sleep, soloProject } from '../runs/run-harness'

const service = useReferenceService()

beforeEach(async () => {
  setActivePinia(createPinia())
  await seedProject(service)
  await service.fixture('task-tries', { projectId: soloProject, taskId: 'step-a', count: 52 })
  await service.fixture('task-tries', { projectId: soloProject, taskId: 'step-b', count: 2 })
})
afterEach(closeRunClients)

describe('the tries of a step', () => {
  it('reads 50, then the older ones, newest first', async () => {
    await openWindowSignedIn(service)
    const tries = runIn(() => useStepTries(soloProject, 'step-a'))
    await eventually(() => tries.tries.value.length === 50 && !tries.loading.value, 'the first page')
    expect([tries.tries.value[0]!.runId, tries.hasMore.value]).toEqual(['step-a-try-52', true])
    await tries.more()
    expect([tries.tries.value.length, tries.tries.value.at(-1)!.runId, tries.hasMore.value]).toEqual([52, 'step-a-try-1', false])
  })

  it('drops a slow answer for the step shown before', async () => {
    await openWindowSignedIn(service)
    await service.fixture('delay', { method: 'GET', path: `/api/v1/task-executions/projects/${soloProject}/tasks/step-a/runs`, ms: 600 })
    const task = ref('step-a')
    const tries = runIn(() => useStepTries(soloProject, task))
    await sleep(100)
    task.value = 'step-b'
    await eventually(() => tries.tries.value.length === 2, 'the tries of step b')
    await sleep(800)
    expect(tries.tries.value.map(entry => entry.runId)).toEqual(['step-b-try-2', 'step-b-try-1'])
  })
})
