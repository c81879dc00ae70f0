// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, describe, expect, it } from 'vitest'
import { effectScope, type EffectScope } from 'vue'
import { translateEnglish as t } from '../../i18n/translate'
import ru from '../../i18n/ru'
import { useChangeSetReview } from '../../app/composables/research/useChangeSetReview'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const project = 'project-solo'
const thread = 'thread-review'
let scope: EffectScope | null = null

afterEach(() => {
  scope?.stop()
  scope = null
  closeWindow()
})

const at = (index: number) => new Date(Date.UTC(2026, 2, 1, 10, 0, index)).toISOString()
const filler = (index: number) => ({ id: `m${index}`, role: index % 2 ? 'assistant' : 'user', content: `Message ${index}`, timestamp: at(index), attachments: [] })

const changes = [
  { id: 'checkout', ref: 'checkout', target: { kind: 'specification' }, operation: 'add', path: '/', after: { title: 'Checkout' } },
  { id: 'ms', target: { kind: 'milestone' }, operation: 'add', path: '/', after: { title: 'Beta', specificationId: 'ref:checkout', priority: 2 } },
  { id: 'title', target: { kind: 'task', id: 't1' }, operation: 'update', path: 'title', before: 'Old', after: 'New' },
  { id: 'advice', target: { kind: 'insight' }, operation: 'recommend', reason: 'Think about payments' },
]

function proposalAt(index: number, proposed: unknown[] = changes) {
  return {
    id: 'proposal', role: 'assistant', content: 'A plan', timestamp: at(index),
    attachments: [{ kind: 'research-change-set', changeSetId: 'cs-1', changes: proposed }],
  }
}

async function seed(messages: Array<Record<string, unknown>>) {
  await service.fixture('seed', { projects: [{ id: project, name: 'Solo' }], threads: [{ id: thread, projectId: project, title: 'Checkout talk', messages }] })
  openWindow([localProfile(service)])
  await signInActive(service)
}

// Russian texts where the catalogue has them, so a comparison with English words would fail.
function russian(key: string, parameters: Record<string, unknown> = {}): string {
  const text = key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], ru)
  return typeof text === 'string' ? text.replace(/\{(\w+)\}/g, (_, name: string) => String(parameters[name] ?? '')) : t(key, parameters)
}

async function opened(messageId = 'proposal', translate = t) {
  scope = effectScope()
  const review = scope.run(() => useChangeSetReview({ projectId: project, sessionId: thread, messageId, t: translate }))!
  await review.load()
  return review
}

const messageReads = async () => (await service.requests()).filter(request => request.method === 'GET' && request.path.endsWith(`/chat/sessions/${thread}/messages`))
const applies = async () => (await service.requests()).filter(request => request.method === 'POST' && request.path.endsWith('/research/change-sets/cs-1/apply'))

describe('the review of one proposal on its own page', () => {
  it('finds a proposal on the third page of its thread after reading three pages of 100', async () => {
    await seed([...Array.from({ length: 10 }, (_, index) => filler(index)), proposalAt(10), ...Array.from({ length: 240 }, (_, index) => filler(index + 11))])
    const review = await opened()
    expect(review.error.value).toBeNull()
    expect(review.message.value?.id).toBe('proposal')
    expect(review.conversationTitle.value).toBe('Checkout talk')
    expect((await messageReads()).map(request => (request as { query?: Record<string, string> }).query?.offset ?? request.path)).toHaveLength(3)
    expect(review.selected.value).toEqual(['checkout', 'ms', 'title'])
    expect(review.settled.value).toBe(false)
  })

  it('stops at a short page and says the proposal is gone; a plain message is no proposal either', async () => {
    await seed([filler(0), filler(1)])
    const missing = await opened('proposal')
    expect(missing.error.value).toBe('This proposal is no longer in its conversation.')
    expect(await messageReads()).toHaveLength(1)
    const plain = await opened('m1')
    expect(plain.error.value).toBe('This proposal is no longer in its conversation.')
    expect(plain.settled.value).toBe(true)
  })

  it('reports the service\'s sentence when the thread cannot be read, and reads again', async () => {
    await seed([proposalAt(0)])
    await service.fixture('fail', { status: 500, method: 'GET', path: `/api/v1/chat/sessions/${thread}/messages`, count: 2 })
    const review = await opened()
    expect(review.error.value).not.toBeNull()
    expect(review.message.value).toBeNull()
    await review.load()
    expect(review.error.value).toBeNull()
    expect(review.message.value?.id).toBe('proposal')
  })

  it('selects with references and unselects dependents, never advice or applied changes', async () => {
    await seed([proposalAt(0)])
    const review = await opened()
    review.toggle('checkout')
    expect(review.selected.value).toEqual(['title'])
    review.toggle('ms')
    expect(review.selected.value).toEqual(['checkout', 'ms', 'title'])
    review.toggle('advice')
    expect(review.selected.value).toEqual(['checkout', 'ms', 'title'])
  })

  it('applies the selection with the edits of selected changes; conflicted ones are not applied and stay out of the selection', async () => {
    const scripted = changes.map(change => (change.id === 'title' ? { ...change, outcome: 'conflicted' } : change))
    await seed([proposalAt(0, scripted)])
    const review = await opened()
    review.edit('ms', { title: 'Beta 2', specificationId: 'ref:checkout', priority: 3 })
    review.edit('advice', 'ignored')
    expect(review.changes.value.find(change => change.id === 'ms')?.after).toEqual({ title: 'Beta 2', specificationId: 'ref:checkout', priority: 3 })
    expect(await review.apply()).toBeNull()
    const [sent] = await applies()
    expect(sent?.body).toEqual({ selectedChangeIds: ['checkout', 'ms', 'title'], clientIntent: 'apply-selected', edits: { ms: { title: 'Beta 2', specificationId: 'ref:checkout', priority: 3 } } })
    expect(review.result.value).toEqual({ applied: ['checkout', 'ms'], conflicted: ['title'], pending: [] })
    expect(review.done.value).toEqual(['checkout', 'ms'])
    expect(review.selected.value).toEqual([])
    expect(review.settled.value).toBe(true)
    review.toggle('title')
    expect(review.selected.value).toEqual([])
  })

  it('keeps still pending changes checkable after a partial apply, and reads the same state again on reload', async () => {
    const scripted = changes.map(change => (change.id === 'title' ? { ...change, outcome: 'pending' } : change))
    await seed([proposalAt(0, scripted)])
    const review = await opened()
    expect(await review.apply()).toBeNull()
    expect(review.result.value?.pending).toEqual(['title'])
    expect(review.result.value?.applied).toEqual(['checkout', 'ms'])
    expect(review.selected.value).toEqual(['title'])
    expect(review.settled.value).toBe(false)
    review.toggle('checkout')
    expect(review.selected.value).toEqual(['title'])
    const again = await opened()
    expect(again.done.value).toEqual(['checkout', 'ms'])
    expect(again.selected.value).toEqual(['title'])
  })

  it('undoes an edit, and a failed apply keeps selection and edits with the service\'s reason', async () => {
    await seed([proposalAt(0)])
    const review = await opened()
    review.edit('title', 'Newer')
    review.undoEdit('title')
    expect(review.changes.value.find(change => change.id === 'title')?.after).toBe('New')
    review.edit('title', 'Newest')
    await service.fixture('fail', { status: 409, method: 'POST', path: '/api/v1/projects/project-solo/research/change-sets/cs-1/apply', body: { error: 'Busy' } })
    const failure = await review.apply()
    expect(failure).not.toBeNull()
    expect(review.selected.value).toEqual(['checkout', 'ms', 'title'])
    expect(review.edits.value).toEqual({ title: 'Newest' })
    expect(review.applying.value).toBe(false)
  })

  it('discards the proposal, which then counts as settled; a failed discard leaves it pending', async () => {
    await seed([proposalAt(0)])
    const review = await opened()
    await service.fixture('fail', { status: 500, method: 'POST', path: '/api/v1/projects/project-solo/research/messages/proposal/cancel' })
    expect(await review.discard()).not.toBeNull()
    expect(review.settled.value).toBe(false)
    expect(await review.discard()).toBeNull()
    expect(review.message.value?.cancelled).toBe(true)
    expect(review.settled.value).toBe(true)
    const again = await opened()
    expect(again.settled.value).toBe(true)
    expect(again.selected.value).toEqual([])
  })

  it('after two conflicts counts only the still pending selection and marks only applied changes done', async () => {
    const outcomes: Record<string, string> = { checkout: 'conflicted', ms: 'conflicted', title: 'pending' }
    const extra = { id: 'other', target: { kind: 'task' }, operation: 'add', path: '/', after: { title: 'Other' } }
    await seed([proposalAt(0, [...changes, extra].map(change => (outcomes[change.id] ? { ...change, outcome: outcomes[change.id] } : change)))])
    const review = await opened()
    expect(await review.apply()).toBeNull()
    expect(review.result.value).toEqual({ applied: ['other'], conflicted: ['checkout', 'ms'], pending: ['title'] })
    expect(review.done.value).toEqual(['other'])
    expect(review.selected.value).toEqual(['title'])
  })

  it.each([['English', t], ['Russian', russian]] as const)('shows no clash for advice in %s, only real ones', async (_language, translate) => {
    const clashing = [...changes, { id: 'title-2', target: { kind: 'task', id: 't1' }, operation: 'update', path: 'title', before: 'Old', after: 'Other' }]
    await seed([proposalAt(0, clashing)])
    const review = await opened('proposal', translate)
    expect(review.warnings.value.get('advice')).toEqual([translate('approvals.warnings.advice')])
    expect(review.conflicts.value.get('advice')).toEqual([])
    expect(review.conflicts.value.get('title')).toEqual([translate('approvals.warnings.sameField')])
  })
})
