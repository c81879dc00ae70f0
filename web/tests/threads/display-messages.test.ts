import { describe, expect, it } from 'vitest'
import { sortConversation, toDisplayMessages } from '../../app/utils/research/display-messages'
import type { ResearchMessage, StoredResearchMessage } from '../../app/utils/research/types'

const at = (minute: number) => `2026-03-01T10:${String(minute).padStart(2, '0')}:00.000Z`

// One thread with every attachment kind: two proposals (one applied in part, one cancelled),
// a resolved suggestion, images, focus, usage, and the bookkeeping of a task run.
const thread: StoredResearchMessage[] = [
  { id: 'u1', role: 'user', content: 'Plan the importer', timestamp: at(1), isPinned: true,
    attachments: [
      { kind: 'research-image', id: 'img-1', fileName: 'board.png', bytes: 2048, originalBytes: 9000, width: 640, height: 480 },
      { kind: 'research-image', id: 'img-2', fileName: 'sketch.png', bytes: 10, width: 5 },
      { kind: 'research-decision-scope', question: 'Which database?' },
    ] },
  { id: 'a1', role: 'assistant', content: 'Here is a change set', timestamp: at(2), feedback: 'up',
    attachments: [
      { kind: 'research-change-set', target: { kind: 'project' }, changes: [{ id: 'c1' }, { id: 'c2' }], summary: { added: 2, updated: 0, removed: 0 }, changeSetId: 'cs-1' },
      { kind: 'research-turn-usage', promptTokens: 10, completionTokens: 20, costUsd: 0.01, modelCalls: 1 },
    ] },
  { id: 's1', role: 'system', content: '', timestamp: at(3),
    attachments: [{ kind: 'research-apply-result', proposalMessageId: 'a1', appliedChangeIds: ['c1'], conflictedChangeIds: [], pendingChangeIds: ['c2'] }] },
  { id: 'a2', role: 'assistant', content: 'A second proposal', timestamp: at(4),
    attachments: [
      { kind: 'research-change-set', changes: [{ id: 'c3' }], changeSetId: 'cs-2' },
      { kind: 'research-apply-result', proposalMessageId: 'a2', appliedChangeIds: [], conflictedChangeIds: [], pendingChangeIds: ['c3'] },
    ] },
  { id: 's2', role: 'system', content: 'cancelled', timestamp: at(5), attachments: [{ kind: 'research-cancellation', proposalMessageId: 'a2' }] },
  { id: 'task-note', role: 'system', content: 'task run step', timestamp: at(6), taskExecutionRunId: 'task-run-1', taskExecutionSequence: 3 },
  { id: 'u2', role: 'user', content: 'Suggest a target', timestamp: at(7) },
  { id: 'a3', role: 'assistant', content: 'Suggestions', timestamp: at(8),
    attachments: [
      { kind: 'research-suggestions', suggestions: { specification: { title: 'Importer' }, milestones: [] }, answerOptions: [{ id: 'yes' }], answerOptionsMode: 'single', answerForms: [], targetSwitch: { target: { kind: 'task', id: 't1' } }, target: { kind: 'project' } },
      { kind: 'research-focus', target: { kind: 'milestone', id: 'm1' }, by: 'agent' },
      { kind: 'research-create-project', suggestion: { name: 'Importer' } },
    ] },
  { id: 's3', role: 'system', content: '', timestamp: at(9), attachments: [{ kind: 'research-suggestion-resolution', resolution: 'specification-created', proposalMessageId: 'a3' }] },
  { id: 'a4', role: 'assistant', content: 'Fresh proposal', timestamp: at(10), attachments: [{ kind: 'research-change-set', changes: [{ id: 'c9' }], changeSetId: 'cs-3' }] },
  { id: 'x1', role: 'tool', content: 'not shown', timestamp: at(11) },
]

describe('stored messages as the conversation shows them', () => {
  const shown = toDisplayMessages(thread)
  const byId = (id: string) => shown.find(message => message.id === id)!

  it('keeps user, assistant and plain system messages, in time order', () => {
    expect(shown.map(message => message.id)).toEqual(['u1', 'a1', 's1', 'a2', 's2', 'u2', 'a3', 's3', 'a4'])
  })

  it('turns images and the decision scope into fields of the user message', () => {
    expect(byId('u1')).toMatchObject({
      isPinned: true,
      aboutDecision: 'Which database?',
      images: [
        { id: 'img-1', name: 'board.png', bytes: 2048, originalBytes: 9000, width: 640, height: 480 },
        { id: 'img-2', name: 'sketch.png', bytes: 10 },
      ],
    })
    expect(byId('u1').images![1]).not.toHaveProperty('width')
  })

  it('gives a proposal the apply result of a later message and stays pending while changes remain', () => {
    expect(byId('a1')).toMatchObject({
      changeSetId: 'cs-1', changes: [{ id: 'c1' }, { id: 'c2' }], summary: { added: 2, updated: 0, removed: 0 }, target: { kind: 'project' },
      applyResult: { proposalMessageId: 'a1', appliedChangeIds: ['c1'], pendingChangeIds: ['c2'] },
      pending: true, feedback: 'up',
      usage: { promptTokens: 10, completionTokens: 20, costUsd: 0.01, modelCalls: 1 },
      request: 'Plan the importer', retryable: true,
    })
  })

  it('shows a cancelled proposal as not pending although its own result lists pending changes', () => {
    expect(byId('a2')).toMatchObject({ cancelled: true, pending: false, applyResult: { pendingChangeIds: ['c3'] } })
  })

  it('is pending without any apply result', () => {
    expect(byId('a4')).toMatchObject({ pending: true, request: 'Suggest a target' })
    expect(byId('a4').cancelled).toBeUndefined()
  })

  it('passes suggestions, focus and resolution on', () => {
    expect(byId('a3')).toMatchObject({
      suggestions: { specification: { title: 'Importer' }, milestones: [] }, answerOptions: [{ id: 'yes' }], answerOptionsMode: 'single',
      answerForms: [], targetSwitch: { target: { kind: 'task', id: 't1' } }, target: { kind: 'project' },
      focus: { kind: 'milestone', id: 'm1' }, focusByAgent: true, createProjectSuggestion: { name: 'Importer' },
      specificationResolved: true, request: 'Suggest a target',
    })
  })

  it('leaves out what a task run wrote and roles it does not know', () => {
    expect(shown.some(message => message.id === 'task-note' || message.id === 'x1')).toBe(false)
  })

  it('takes a proposal\'s outcome from a message that is not shown', () => {
    const shownProposal = toDisplayMessages([
      { id: 'p1', role: 'assistant', content: 'Proposal', timestamp: at(1), attachments: [{ kind: 'research-change-set', changes: [{ id: 'c1' }], changeSetId: 'cs-1' }] },
      { id: 'run-note', role: 'system', content: '', timestamp: at(2), taskExecutionRunId: 'task-run-1', attachments: [{ kind: 'research-cancellation', proposalMessageId: 'p1' }] },
    ])
    expect(shownProposal.map(message => message.id)).toEqual(['p1'])
    expect(shownProposal[0]).toMatchObject({ cancelled: true, pending: false })
  })

  it('gives no request to an answer without an earlier user message', () => {
    const [answer] = toDisplayMessages([{ id: 'a', role: 'assistant', content: 'hi', timestamp: at(1) }])
    expect(answer!.request).toBeUndefined()
    expect(answer!.retryable).toBe(true)
  })
})

describe('shown messages across changes of the thread', () => {
  const question: StoredResearchMessage = { id: 'q', role: 'user', content: 'Why?', timestamp: at(3) }
  const answer: StoredResearchMessage = { id: 'r', role: 'assistant', content: 'Because', timestamp: at(4) }
  const proposal: StoredResearchMessage = {
    id: 'p', role: 'assistant', content: 'Proposal', timestamp: at(5),
    attachments: [{ kind: 'research-change-set', changes: [{ id: 'c1' }], changeSetId: 'cs-p' }],
  }
  const older: StoredResearchMessage = { id: 'o', role: 'user', content: 'Earlier', timestamp: at(1) }

  it('keeps the shown message of a stored one when an older page comes in front', () => {
    const before = toDisplayMessages([question, answer, proposal])
    const after = toDisplayMessages([older, question, answer, proposal])
    expect(after.slice(1)).toEqual(before)
    after.slice(1).forEach((message, index) => expect(message).toBe(before[index]))
  })

  it.each([
    ['an apply result', { id: 'x', role: 'system', content: '', timestamp: at(6), attachments: [{ kind: 'research-apply-result', proposalMessageId: 'p', appliedChangeIds: ['c1'], pendingChangeIds: [] }] }, { pending: false, applyResult: { appliedChangeIds: ['c1'] } }],
    ['a cancellation', { id: 'x', role: 'system', content: '', timestamp: at(6), attachments: [{ kind: 'research-cancellation', proposalMessageId: 'p' }] }, { cancelled: true, pending: false }],
  ] as const)('shows a proposal anew once %s arrives', (_, later, outcome) => {
    const before = toDisplayMessages([question, proposal])
    const after = toDisplayMessages([question, proposal, later as StoredResearchMessage])
    expect(before[1]).toMatchObject({ pending: true })
    expect(after[1]).not.toBe(before[1])
    expect(after[1]).toMatchObject(outcome)
  })

  it('gives an answer the request of the user message now before it', () => {
    const alone = toDisplayMessages([answer])
    const asked = toDisplayMessages([question, answer])
    expect(alone[0]!.request).toBeUndefined()
    expect(asked[1]!.request).toBe('Why?')
    expect(toDisplayMessages([answer])[0]!.request).toBeUndefined()
  })
})

describe('conversation order', () => {
  const run = (id: string, timestamp: string, researchRunId: string, sequence: number): ResearchMessage =>
    ({ id, role: 'execution', content: id, timestamp, researchEvent: { researchRunId, sequence, type: 'agent.text', metadata: {} } })
  const task = (id: string, timestamp: string, runId: string, sequence: number): ResearchMessage =>
    ({ id, role: 'execution', content: id, timestamp, taskExecutionEvent: { runId, sequence, type: 'output' } })
  const plain = (id: string, timestamp: string): ResearchMessage => ({ id, role: 'assistant', content: id, timestamp })

  it.each<[string, ResearchMessage[], string[]]>([
    ['sorts by time', [plain('b', at(2)), plain('a', at(1))], ['a', 'b']],
    ['puts unreadable times last, keeping their order', [plain('x', 'soon'), plain('a', at(1)), plain('y', '')], ['a', 'x', 'y']],
    ['keeps equal times of different sources unchanged', [plain('p', at(1)), run('r2', at(1), 'R', 2), plain('q', at(1))], ['p', 'r2', 'q']],
    ['orders one run by sequence within an equal time, in the places it holds',
      [run('r3', at(1), 'R', 3), plain('p', at(1)), run('r1', at(1), 'R', 1), task('t2', at(1), 'T', 2), run('r2', at(1), 'R', 2), task('t1', at(1), 'T', 1)],
      ['r1', 'p', 'r2', 't1', 'r3', 't2']],
    ['does not reorder runs across different times', [run('r2', at(1), 'R', 2), run('r1', at(2), 'R', 1)], ['r2', 'r1']],
    ['orders one run among messages without times', [task('t2', 'x', 'T', 2), plain('p', 'y'), task('t1', '', 'T', 1)], ['t1', 'p', 't2']],
    ['keeps two runs apart', [run('a2', at(1), 'A', 2), run('b1', at(1), 'B', 1), run('a1', at(1), 'A', 1), run('b0', at(1), 'B', 0)], ['a1', 'b0', 'a2', 'b1']],
  ])('%s', (_name, messages, order) => {
    expect(sortConversation(messages).map(message => message.id)).toEqual(order)
  })
})
