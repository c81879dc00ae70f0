// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { followUpFailure, useFollowUpTasks } from '../../app/composables/execution/useFollowUpTasks'
import { useReferenceService } from '../support/devservice'
import { closeRunClients, openWindowSignedIn, requestsTo, runIn, seedProject, soloProject } from '../runs/run-harness'

const service = useReferenceService()

beforeEach(() => seedProject(service))
afterEach(closeRunClients)

describe('follow-up tasks from review findings', () => {
  it('creates a task titled with the first 117 characters of a 121-character finding, in the milestone of the run\'s task', async () => {
    await openWindowSignedIn(service)
    const followUps = runIn(() => useFollowUpTasks(soloProject, { milestoneId: 'ms-1' }))
    const finding = `${'r'.repeat(117)}four`
    expect(await followUps.create(0, finding)).toBe(true)
    const posts = await requestsTo(service, 'POST', '/tasks')
    expect(posts.map(request => [request.status, request.body])).toEqual([[201, {
      projectId: soloProject,
      title: `${'r'.repeat(117)}...`,
      description: `Follow-up from the automatic review of a finished run:\n\n${finding}`,
      milestoneId: 'ms-1',
    }]])
    expect([...followUps.created.value]).toEqual([0])
  })

  it('creates one task at a time and never the same finding twice', async () => {
    await openWindowSignedIn(service)
    const followUps = runIn(() => useFollowUpTasks(soloProject, {}))
    const first = followUps.create(0, 'Add docs')
    expect(await followUps.create(1, 'Add tests')).toBe(false)
    expect(await first).toBe(true)
    expect(await followUps.create(0, 'Add docs')).toBe(false)
    expect(await followUps.create(1, 'Add tests')).toBe(true)
    const posts = await requestsTo(service, 'POST', '/tasks')
    expect(posts.map(request => (request.body as { title: string }).title)).toEqual(['Add docs', 'Add tests'])
  })

  it('shows the service\'s sentence when the task is refused, and the finding can be tried again', async () => {
    await openWindowSignedIn(service)
    const followUps = runIn(() => useFollowUpTasks('project-nobody-sees', {}))
    expect(await followUps.create(0, 'Add docs')).toBe(false)
    expect(followUps.error.value).toMatch(/Project not found/)
    expect(followUps.error.value).not.toBe(followUpFailure)
    expect(followUps.created.value.size).toBe(0)
    expect(followUps.creating.value).toBeNull()
  })
})
