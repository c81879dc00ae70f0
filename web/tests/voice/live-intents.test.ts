// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useLiveIntents, type LiveProject } from '../../app/composables/voice/useLiveIntents'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
const demoProject: LiveProject = { id: 'project-demo', name: 'Demo project' }

async function signInToDemoTeam() {
  openWindow([localProfile(service)])
  await signInActive(service)
  useServiceAuth().setActiveTeam('team-demo')
}

beforeEach(signInToDemoTeam)
afterEach(closeWindow)

const titles = async () => (await service.fixture('requests', undefined, 'GET')).requests
  .filter((request: { path: string }) => request.path.startsWith('/api/v1/knowledge'))

function intents(overrides: Partial<{ enabled: boolean, project: LiveProject | null, language: string, sessionId: string | null }> = {}) {
  return useLiveIntents({
    enabled: ref(overrides.enabled ?? true),
    project: ref(overrides.project === undefined ? demoProject : overrides.project),
    language: ref(overrides.language ?? 'en'),
    sessionId: ref(overrides.sessionId ?? null),
  })
}

async function noteTitles(): Promise<string[]> {
  const api = (await import('../../app/utils/service-api')).serviceApi().api
  const answer = await api<{ titles: Array<{ title: string }> }>('/knowledge/titles', { query: { projectId: 'project-demo' } })
  return answer.titles.map(entry => entry.title)
}

describe('notes by voice', () => {
  it('saves a note without its trailing periods and with a capital, then undoes it once', async () => {
    const live = intents()
    expect(await live.handle('note: buy oat milk...')).toEqual({ reply: 'Saved to Demo project › Ideas.' })
    expect(await noteTitles()).toEqual(['Buy oat milk'])
    expect(live.captured.value?.project).toEqual(demoProject)
    expect(await live.handle('undo')).toEqual({ reply: 'Removed.' })
    expect(await noteTitles()).toEqual([])
    expect(await live.undo()).toEqual({ reply: 'There is nothing to undo.' })
    expect(await live.handle('undo')).toBeNull()
    expect((await titles()).map((request: { method: string }) => request.method)).toEqual(['POST', 'GET', 'DELETE', 'GET'])
  })

  it('asks for a project first, in the dialog language', async () => {
    expect(await intents({ project: null, language: 'ru' }).handle('note: buy milk')).toEqual({ reply: 'Сначала откройте проект: заметки хранятся в проекте.' })
  })

  it('says it did not work when the service fails', async () => {
    await service.fixture('fail', { method: 'POST', path: '/api/v1/knowledge', status: 500 })
    expect(await intents().handle('idea: a darker theme')).toEqual({ reply: 'That did not work. Try again, or open the app.' })
  })

  it('leaves everything to the service when off or not understood', async () => {
    expect(await intents({ enabled: false }).handle('note: milk')).toBeNull()
    expect(await intents().handle('tell me about the build')).toBeNull()
  })
})

describe('what needs the user', () => {
  beforeEach(() => service.fixture('decisions', {
    decisions: [
      { id: 'd-1', projectId: 'project-demo', question: 'Deploy to production?', options: [{ id: 'allow', label: 'Allow' }, { id: 'refuse', label: 'Refuse' }] },
      { id: 'd-2', projectId: 'project-demo', question: 'Which database?', options: [{ id: 'sqlite', label: 'SQLite' }, { id: 'postgres', label: 'Postgres' }] },
    ],
  }))

  it('lists the decisions and answers the second from “two …”', async () => {
    const answer = await intents().handle('What needs me?')
    expect(answer?.reply).toBe('One: Demo project, Deploy to production. Two: Demo project, Which database. Say a number and your answer, or “later”.')
    expect(await answer!.listen!('two, postgres please')).toEqual({ reply: 'Chosen: Postgres. 1 more waiting: say a number, or “later”.', done: false })
    expect((await service.fixture('decision-answers', undefined, 'GET')).answers).toEqual([{ decisionId: 'd-2', optionId: 'postgres' }])
    expect(await answer!.listen!('later')).toEqual({ reply: 'They stay waiting on screen.', done: true })
  })

  it('says the answer was not taken when the service refuses it', async () => {
    const answer = await intents().handle('что меня ждёт')
    await service.fixture('fail', { method: 'POST', path: '/api/v1/activity/decisions/d-1/answer', status: 409 })
    expect(await answer!.listen!('first, allow')).toEqual({ reply: 'The answer was not taken. It stays on screen.', done: true })
  })

  it('says nothing waits when nothing does', async () => {
    await service.fixture('reset', {})
    await signInToDemoTeam()
    expect(await intents().handle('what needs me')).toEqual({ reply: 'Nothing needs you right now.' })
  })
})

describe('the pace by voice', () => {
  it('sets the thread\'s pace, and needs a thread', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-1', projectId: 'project-demo', title: 'Talk' }] })
    expect(await intents({ sessionId: 'thread-1' }).handle('switch pace to step by step')).toEqual({ reply: 'Pace: Step by step.' })
    const patched = (await service.fixture('requests', undefined, 'GET')).requests
      .filter((request: { method: string }) => request.method === 'PATCH')
    expect(patched.map((request: { path: string }) => request.path)).toEqual(['/api/v1/chat/sessions/thread-1/action-mode'])
    expect(await intents({ language: 'ru' }).handle('Pace: do it!')).toEqual({ reply: 'Сначала начните разговор: темп задаётся для разговора.' })
  })
})
