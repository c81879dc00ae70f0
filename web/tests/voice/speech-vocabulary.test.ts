// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useProjectPlanningStore } from '../../app/stores/project-planning'
import { useTasksStore } from '../../app/stores/tasks'
import {
  defaultVocabularyTerms, fillVocabularyGroups, forgetVocabularyNoteTitles, shortNoteTitle, speechVocabulary, type VocabularyProject,
} from '../../app/utils/voice/speech-vocabulary'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
const demo: VocabularyProject = { id: 'project-demo', name: 'Atlas', technologies: [' Rust ', ''], domains: ['payments'] }
let now = 1_000_000

beforeEach(async () => {
  forgetVocabularyNoteTitles()
  openWindow([localProfile(service)])
  await signInActive(service)
  useServiceAuth().setActiveTeam('team-demo')
})
afterEach(closeWindow)

const titleRequests = async () => (await service.requests()).filter(request => request.path === '/api/v1/knowledge/titles')

function vocabulary(project: VocabularyProject | null = demo, projectId: string | null = 'project-demo') {
  return speechVocabulary({ currentProjectId: () => projectId, project: () => project, now: () => now })
}

describe('the vocabulary text', () => {
  it('is the default terms alone without a project, 31 of them', async () => {
    expect(defaultVocabularyTerms).toHaveLength(31)
    expect(await vocabulary(null, null)()).toBe(defaultVocabularyTerms.join(', '))
    expect(await titleRequests()).toEqual([])
  })

  it('names open work, terms, shortened note titles and the project, in that order', async () => {
    await service.fixture('knowledge', { notes: [
      { projectId: 'project-demo', title: 'Checkout — the second try' },
      { projectId: 'project-demo', title: 'Ledger: rounding (cents)' },
    ] })
    useProjectPlanningStore().milestones = [
      { id: 'm1', projectId: 'project-demo', status: 'active', title: 'Beta' },
      { id: 'm2', projectId: 'project-demo', status: 'completed', title: 'Alpha' },
      { id: 'm3', projectId: 'elsewhere', status: 'active', title: 'Other' },
    ]
    useTasksStore().tasks = [
      { id: 't1', projectId: 'project-demo', status: 'todo', title: 'Refunds  flow' },
      { id: 't2', projectId: 'project-demo', status: 'done', title: 'Old task' },
    ]
    expect(await vocabulary()()).toBe('Beta. Refunds flow. Rust, payments. Checkout, Ledger. Atlas')
  })

  it('takes a project named “API” as its name and skips it among the terms', async () => {
    const text = await vocabulary({ id: 'project-demo', name: 'API' })()
    expect(text.endsWith('. API')).toBe(true)
    expect(text.split('. ')[0]!.split(', ')).not.toContain('API')
    expect(text.split('. ')[0]!.split(', ')).toHaveLength(30)
  })
})

describe('the budget', () => {
  it('skips what would pass 600 characters but still takes shorter items after it', () => {
    const long = 'x'.repeat(580)
    expect(fillVocabularyGroups([[long], ['a'.repeat(20), 'short', 'ok'], ['SHORT', 'y', 'zzz']]))
      .toEqual([[long], ['short', 'ok'], ['y']])
  })

  it.each([
    ['Checkout — the second try', 'Checkout'],
    ['Plan - later', 'Plan'],
    ['Plan-B stays', 'Plan-B stays'],
    ['Ledger: rounding', 'Ledger'],
    ['Budget (draft)', 'Budget'],
    [': only after', ': only after'],
    ['  spaced   out  ', 'spaced out'],
  ])('shortens “%s” to “%s”', (title, short) => {
    expect(shortNoteTitle(title)).toBe(short)
  })
})

describe('the note titles', () => {
  it('are read once a minute per project, shared by concurrent callers', async () => {
    const hint = vocabulary()
    await Promise.all([hint(), hint(), vocabulary()()])
    now += 59_000
    await hint()
    expect(await titleRequests()).toHaveLength(1)
    now += 2_000
    await hint()
    expect(await titleRequests()).toHaveLength(2)
  })

  it('give nothing on a failure and are asked again on the next call', async () => {
    await service.fixture('knowledge', { notes: [{ projectId: 'project-demo', title: 'Ledger' }] })
    await service.fixture('fail', { method: 'GET', path: '/api/v1/knowledge/titles', status: 500, count: 2 })
    expect(await vocabulary()()).toBe('Rust, payments. Atlas')
    expect(await vocabulary()()).toBe('Rust, payments. Ledger. Atlas')
    expect((await titleRequests()).map(request => request.status)).toEqual([500, 500, 200])
  })

  it('ask with the project id as the query', async () => {
    await vocabulary()()
    const [request] = await titleRequests()
    expect(JSON.stringify(request)).toContain('project-demo')
  })
})
