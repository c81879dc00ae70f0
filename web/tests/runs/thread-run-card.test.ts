import { describe, expect, it } from 'vitest'
import { threadRunCardOf } from '../../app/utils/execution/thread-run-card'

const todos = [{ status: 'completed' }, { status: 'verified' }, { status: 'in_progress' }]

describe('the run card of a thread', () => {
  const cases: Array<[string, Record<string, unknown>, unknown]> = [
    ['a run waiting for a shell approval', { id: 'r', state: 'running', pendingApprovals: [{ id: 'a', status: 'pending' }] },
      { state: 'waiting', title: null, detail: { kind: 'shellApproval' }, percent: 0 }],
    ['a run that needs review', { id: 'r', state: 'done', needsReview: true, taskSnapshot: { title: 'Ship' } },
      { state: 'done', title: 'Ship', detail: { kind: 'review' }, percent: 0 }],
    ['flagged content', { id: 'r', state: 'waiting', waitingReason: 'content_review', escalationId: 'e' },
      { state: 'waiting', title: null, detail: { kind: 'contentReview' }, percent: 0 }],
    ['another wait', { id: 'r', state: 'waiting', taskTitle: 'Fix it' }, { state: 'waiting', title: 'Fix it', detail: { kind: 'waitingForYou' }, percent: 0 }],
    ['steps of a running run', { id: 'r', state: 'running', todos }, { state: 'running', title: null, detail: { kind: 'steps', done: 2, total: 3 }, percent: 67 }],
    ['an unknown state without TODOs', { id: 'r', state: 'thinking', step: 'writing_tests' },
      { state: 'running', title: null, detail: { kind: 'text', text: 'writing tests' }, percent: 0 }],
    ['a stopped run', { id: 'r', state: 'cancelled', status: 'cancelled' }, { state: 'cancelled', title: null, detail: { kind: 'text', text: 'cancelled' }, percent: 0 }],
  ]
  for (const [name, run, card] of cases) {
    it(`shows ${name}`, () => expect(threadRunCardOf(run)).toEqual(card))
  }
})
