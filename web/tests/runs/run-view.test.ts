// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useTaskExecutionRunView } from '../../app/composables/execution/useTaskExecutionRunView'
import type { TaskExecutionRun } from '../../app/utils/execution/task-run'
import { useReferenceService } from '../support/devservice'
import {
  closeRunClients, eventually, liveEvents, openWindowSignedIn, runIn, seedProject, seedTaskRuns, soloProject, taskRun, untilSubscribed,
} from './run-harness'

const service = useReferenceService()

beforeEach(() => seedProject(service))
afterEach(closeRunClients)

describe('the shown run of a task', () => {
  it('follows the latest run, tells who asked, and shows a newer run the service announces', async () => {
    await seedTaskRuns(service, taskRun('tr-1', { eventCount: 2, createdAt: '2026-01-01T00:00:00.000Z' }))
    await openWindowSignedIn(service)
    const seen: Array<string | null> = []
    const view = runIn(() => useTaskExecutionRunView({
      projectId: soloProject, taskId: 'task-1', onLatestRunChanged: (run: TaskExecutionRun | null) => seen.push(run ? `${run.id}:${run.status}` : null),
    }))
    await eventually(() => view.run.value?.id === 'tr-1' && view.events.value.length === 2, 'the first run')
    await untilSubscribed(service, ['task-execution', 'task-execution-lifecycle'])
    await liveEvents(service, 'tr-1', [{ sequence: 3, eventType: 'run.validating', metadata: { to: 'validating' } }])
    await eventually(() => view.run.value?.status === 'validating', 'the status change')
    await seedTaskRuns(service, taskRun('tr-2', { status: 'planning', sessionId: 'thread-run-2', createdAt: '2026-02-01T00:00:00.000Z' }))
    await service.fixture('emit', {
      type: 'task-execution-lifecycle', userId: 'user-demo', scope: { projectId: soloProject },
      data: { projectId: soloProject, taskId: 'task-1', runId: 'tr-2', status: 'planning' },
    })
    await eventually(() => view.run.value?.id === 'tr-2', 'the newer run')
    expect(view.events.value).toEqual([])
    expect(seen).toEqual(['tr-1:running', 'tr-1:validating', 'tr-2:planning'])
  })

  const refusals: Array<[string, Record<string, unknown>]> = [
    ['another task', { taskId: 'task-2' }],
    ['another project', { projectId: 'project-demo-personal' }],
  ]
  for (const [name, fields] of refusals) {
    it(`refuses a given run of ${name}`, async () => {
      await seedTaskRuns(service, taskRun('tr-9', fields))
      await openWindowSignedIn(service)
      const view = runIn(() => useTaskExecutionRunView({ projectId: soloProject, taskId: 'task-1', runId: 'tr-9' }))
      await eventually(() => view.error.value, 'the refusal')
      expect([view.error.value, view.run.value]).toEqual(['The requested task-execution run does not belong to this project and task.', null])
    })
  }
})
