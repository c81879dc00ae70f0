import { describe, expect, it, vi } from 'vitest'
import { useResearchReview, type ResearchReviewOptions } from '../../app/composables/research/useResearchReview'
import type { ResearchMessage } from '../../app/utils/research/types'

const message: ResearchMessage = {
  id: 'm1', role: 'assistant', content: '', timestamp: '', changeSetId: 'cs1', target: { kind: 'project', id: 'p1' }, pending: true,
  changes: [
    { id: 'a', operation: 'add', target: { kind: 'task' }, after: { title: 'A' } },
    { id: 'b', operation: 'update', target: { kind: 'task', id: 't' }, path: 'title', after: 'B' },
    { id: 'c', operation: 'recommend', target: { kind: 'insight' } },
  ],
} as ResearchMessage

function setup(overrides: Partial<ResearchReviewOptions> = {}) {
  const seen = { errors: [] as Array<string | null>, updated: [] as unknown[], messages: [] as ResearchMessage[] }
  const options: ResearchReviewOptions = {
    projectId: 'p1',
    apply: vi.fn(async () => ({ appliedChangeIds: ['a'], conflictedChangeIds: [], pendingChangeIds: ['b'] })),
    cancel: vi.fn(async () => {}),
    updateProposalMessage: changed => seen.messages.push(changed),
    onUpdated: target => seen.updated.push(target),
    onError: text => seen.errors.push(text),
    setLoading: () => {},
    texts: { applyFailed: 'Applying research changes failed', cancelFailed: 'Cancelling research suggestion failed' },
    ...overrides,
  }
  return { review: useResearchReview(options), options, seen }
}

describe('reviewing a change set', () => {
  it('opens only with changes and a change set id, selecting all but advice', () => {
    const { review } = setup()
    expect(review.openReview({ ...message, changeSetId: undefined })).toBe(false)
    expect(review.openReview({ ...message, changes: [] })).toBe(false)
    expect(review.openReview(message)).toBe(true)
    expect(review.selectedChangeIds.value).toEqual(['a', 'b'])
  })

  it('sends edits of selected changes only and stays pending while ids are pending', async () => {
    const { review, options, seen } = setup()
    review.openReview(message)
    review.recordEdit('a', { title: 'A2' })
    review.recordEdit('b', 'B2')
    review.selectedChangeIds.value = ['a']
    await review.applyReviewedChanges()
    expect(options.apply).toHaveBeenCalledWith('p1', 'cs1', ['a'], { a: { title: 'A2' } })
    expect(review.reviewStep.value).toBe(2)
    expect(seen.messages.at(-1)?.pending).toBe(true)
    expect(seen.updated).toEqual([{ kind: 'project', id: 'p1' }])
  })

  it('is no longer pending when nothing waits, also with conflicts', async () => {
    const { review, seen } = setup({ apply: vi.fn(async () => ({ appliedChangeIds: ['a'], conflictedChangeIds: ['b'], pendingChangeIds: [] })) })
    review.openReview(message)
    await review.applyReviewedChanges()
    expect(seen.messages.at(-1)?.pending).toBe(false)
    expect(seen.messages.at(-1)?.applyResult).toEqual({ appliedChangeIds: ['a'], conflictedChangeIds: ['b'], pendingChangeIds: [] })
  })

  it('returns to reviewing with selection and edits kept when applying fails', async () => {
    const { review, seen } = setup({ apply: vi.fn(async () => { throw new Error('') }) })
    review.openReview(message)
    review.recordEdit('a', { title: 'A2' })
    await review.applyReviewedChanges()
    expect(review.reviewStep.value).toBe(0)
    expect(seen.errors.at(-1)).toBe('Applying research changes failed')
    expect(review.selectedChangeIds.value).toEqual(['a', 'b'])
    expect(review.edits.value).toEqual({ a: { title: 'A2' } })
    expect(review.reviewOpen.value).toBe(true)
  })

  it('discards the proposal, and keeps the review open when discarding fails', async () => {
    const failing = setup({ cancel: vi.fn(async () => { throw new Error('Gone') }) })
    failing.review.openReview(message)
    await failing.review.cancelSuggestion()
    expect(failing.seen.errors.at(-1)).toBe('Gone')
    expect(failing.review.reviewOpen.value).toBe(true)
    const { review, seen } = setup()
    review.openReview(message)
    await review.cancelSuggestion()
    expect(seen.messages.at(-1)).toMatchObject({ cancelled: true, pending: false })
    expect(review.reviewOpen.value).toBe(false)
  })
})
