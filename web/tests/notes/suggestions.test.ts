// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useProjectsStore } from '../../app/stores/projects'
import { pendingSuggestions, suggestionOf, type Suggestion } from '../../app/utils/notes/suggestions'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
const project = 'project-demo-personal'

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => closeWindow())

const read = async (id: string) => suggestionOf(await useProjectsStore().getInsight(project, id))!

describe('acting on a suggestion', () => {
  it('snoozes, resolves and talks about it, each answer the suggestion as stored', async () => {
    await service.fixture('seed', { insights: [{ id: 'sg-1', projectId: project, kind: 'notes', title: 'Check two notes', description: 'One\nTwo', sourceStage: 'note_check' }] })
    const store = useProjectsStore()
    const tomorrow = new Date(Date.now() + 86_400_000).toISOString()
    const snoozed = suggestionOf(await store.updateInsight(project, 'sg-1', 'snoozed', tomorrow))!
    expect([snoozed.status, snoozed.remindAt]).toEqual(['snoozed', tomorrow])
    expect(suggestionOf(await store.updateInsight(project, 'sg-1', 'resolved'))!.status).toBe('resolved')
    const talk = await store.talkAboutInsight(project, 'sg-1') as { insight: unknown, session: { id: string } }
    expect(typeof talk.session.id).toBe('string')
    expect(suggestionOf(talk.insight)!.sessionId).toBe(talk.session.id)
    expect((await read('sg-1')).status).toBe('resolved')
  })

  it('changes nothing when the service refuses', async () => {
    await service.fixture('seed', { insights: [{ id: 'sg-2', projectId: project, title: 'Keep me' }] })
    await service.fixture('fail', { method: 'PATCH', path: `/api/v1/projects/${project}/insights/sg-2`, status: 500 })
    await expect(useProjectsStore().updateInsight(project, 'sg-2', 'cancelled')).rejects.toBeTruthy()
    expect((await read('sg-2')).status).toBe('pending')
  })
})

describe('the open suggestions listed', () => {
  const entry = (id: string, status: string, generatedAt: string): Suggestion => ({ id, status, title: id, generatedAt })
  it('are the pending ones, newest first, at most five, with how many are pending', () => {
    const list = [
      ...Array.from({ length: 6 }, (_, index) => entry(`p${index}`, 'pending', `2026-01-0${index + 1}T00:00:00Z`)),
      entry('done', 'resolved', '2026-02-01T00:00:00Z'),
    ]
    const { shown, pending } = pendingSuggestions(list)
    expect([shown.map(each => each.id), pending]).toEqual([['p5', 'p4', 'p3', 'p2', 'p1'], 6])
  })

  it('read a service entry without an id as none, and its summary as the description', () => {
    expect(suggestionOf({ title: 'x' })).toBeNull()
    expect(suggestionOf({ id: 'a', summary: 'Short' })!.description).toBe('Short')
  })
})
