import { describe, expect, it } from 'vitest'
import { pageCacheKey } from '../../app/utils/page-cache'
import { renewThreadPageKey, threadPageKey } from '../../app/utils/research/thread-page-keys'
import { roadmapTaskList, type RoadmapExecution } from '../../app/utils/execution/roadmap-run'
import {
  canvasWidth, decisionsWaitingDot, defaultDocSpecification, opensCanvasByItself, orderAfterDrop, orderAfterStep, orderedMilestones,
  planBadge, planFocus, roadmapControls, runKindWord, runTabView, specificationDocument, specificationPath, subjectOf,
  taskRunViewControls, threadRunTarget,
} from '../../app/utils/execution/thread-canvas'

describe('the canvas width', () => {
  it.each([
    [undefined, 360], [null, 360], [Number.NaN, 360], [260, 360], [359, 360], [360, 360], [480, 480], [640, 640], [900, 640],
  ])('a stored width of %s gives %i pixels', (stored, width) => {
    expect(canvasWidth(stored as number | null | undefined)).toBe(width)
  })
})

describe('what a thread can run and how it is called', () => {
  it.each([
    [{ kind: 'specification', id: 's1' }, { kind: 'specification', id: 's1' }, 'target'],
    [{ kind: 'milestone', id: 'm1' }, { kind: 'milestone', id: 'm1' }, 'phase'],
    [{ kind: 'task', id: 't1' }, { kind: 'task', id: 't1' }, 'step'],
    [{ kind: 'specification' }, null, 'item'],
    [{ kind: 'task', id: '' }, null, 'item'],
    [{ kind: 'project' }, null, 'item'],
    [{ kind: 'insight', id: 'i1' }, null, 'item'],
    [{ kind: 'tests' }, null, 'item'],
  ])('the subject %j runs %j as "this %s"', (target, runTarget, word) => {
    const found = threadRunTarget({ target, taskId: null })
    expect(found).toEqual(runTarget)
    expect(runKindWord(found?.kind)).toBe(word)
  })

  it('reads the conversation\'s focus as the subject, the project when it has none', () => {
    expect(subjectOf(null, null)).toEqual({ target: { kind: 'project' }, taskId: null })
    expect(subjectOf({ kind: 'task', id: 't1' }, 't1')).toEqual({ target: { kind: 'task', id: 't1' }, taskId: 't1' })
    expect(subjectOf({ kind: 'specification' }, '')).toEqual({ target: { kind: 'specification' }, taskId: null })
  })
})

describe('what the Run tab shows, the first that applies', () => {
  const none = { taskId: null, chosenRunId: null, hasRoadmap: false, hasFixRun: false }
  it.each([
    [{ ...none, taskId: 't1', chosenRunId: 'r1', hasRoadmap: true, hasFixRun: true }, { kind: 'chosen-run', taskId: 't1', runId: 'r1' }],
    [{ ...none, chosenRunId: 'r1', hasRoadmap: true }, { kind: 'roadmap' }],
    [{ ...none, taskId: 't1', hasRoadmap: true, hasFixRun: true }, { kind: 'roadmap' }],
    [{ ...none, taskId: 't1', hasFixRun: true }, { kind: 'task-run', taskId: 't1' }],
    [{ ...none, hasFixRun: true }, { kind: 'fix-run' }],
    [{ ...none, chosenRunId: 'r1' }, { kind: 'none' }],
    [none, { kind: 'none' }],
  ])('%j shows %j', (input, view) => {
    expect(runTabView(input)).toEqual(view)
  })
})

describe('when the canvas opens by itself', () => {
  const shown = { active: true, narrow: false, rightPanel: null, hasRoadmap: true }
  it.each([
    [shown, true],
    [{ ...shown, active: false }, false],
    [{ ...shown, narrow: true }, false],
    [{ ...shown, rightPanel: 'assistant' }, false],
    [{ ...shown, rightPanel: 'canvas' }, false],
    [{ ...shown, hasRoadmap: false }, false],
  ])('%j opens it: %s', (state, opens) => {
    expect(opensCanvasByItself(state)).toBe(opens)
  })

  it('marks "Conversation" only while the run view is shown and the roadmap waits', () => {
    expect(decisionsWaitingDot('run', 'waiting')).toBe(true)
    expect(decisionsWaitingDot('conversation', 'waiting')).toBe(false)
    expect(decisionsWaitingDot('run', 'running')).toBe(false)
    expect(decisionsWaitingDot('run', undefined)).toBe(false)
  })
})

describe('moving the tasks of a roadmap', () => {
  // Two tasks done, the third at work: only the last three can still move.
  const run: RoadmapExecution = {
    id: 'rm', status: 'running', currentPosition: 2,
    taskScope: ['a', 'b', 'c', 'd', 'e', 'f'].map(id => ({ taskId: id, title: id.toUpperCase(), childRunId: id === 'c' ? 'run-c' : null })),
  }
  const entries = roadmapTaskList(run)

  it('places a dropped task before the one it is dropped on, listing the changeable tasks only', () => {
    expect(entries.map(entry => entry.changeable)).toEqual([false, false, false, true, true, true])
    expect(orderAfterDrop(entries, 'f', 'd')).toEqual(['f', 'd', 'e'])
    expect(orderAfterDrop(entries, 'd', 'f')).toEqual(['e', 'd', 'f'])
  })

  it.each([
    ['a done task onto a changeable one', 'a', 'e'],
    ['a changeable task onto a done one', 'e', 'b'],
    ['the task at work', 'c', 'f'],
    ['a task onto itself', 'e', 'e'],
    ['a task onto the one right after it', 'd', 'e'],
    ['an unknown task', 'x', 'e'],
  ])('dragging %s moves nothing', (_case, dragged, target) => {
    expect(orderAfterDrop(entries, dragged, target)).toBeNull()
  })

  it.each([
    ['e', -1, ['e', 'd', 'f']],
    ['e', 1, ['d', 'f', 'e']],
    ['d', -1, null],
    ['f', 1, null],
    ['b', 1, null],
    ['c', -1, null],
  ] as const)('moving %s by %i gives %j', (taskId, step, order) => {
    expect(orderAfterStep(entries, taskId, step)).toEqual(order)
  })
})

describe('plan records', () => {
  it.each([
    ['draft', 'neutral', 'thread.plan.statuses.draft'], ['archived', 'neutral', 'thread.plan.statuses.archived'],
    ['planned', 'neutral', 'thread.plan.statuses.planned'], ['accepted', 'success', 'thread.plan.statuses.accepted'],
    ['completed', 'success', 'thread.plan.statuses.completed'], ['done', 'success', 'thread.plan.statuses.done'],
    ['in_progress', 'primary', 'thread.plan.statuses.inProgress'], ['blocked', 'warning', 'thread.plan.statuses.blocked'],
    ['under_review', 'neutral', null], [42, 'neutral', null],
  ])('the status %j reads in %s', (status, color, key) => {
    expect(planBadge(status)).toMatchObject({ color, key })
  })

  it('spells an unknown status with spaces for its underscores', () => {
    expect(planBadge('waiting_for_review').text).toBe('waiting for review')
  })

  it('orders a specification\'s milestones by their order, those without one last', () => {
    const milestones = [
      { id: 'm3', specificationId: 's1', order: 3 }, { id: 'x', specificationId: 's2', order: 0 }, { id: 'm0', specificationId: 's1' },
      { id: 'm1', specificationId: 's1', order: 1 },
    ]
    expect(orderedMilestones(milestones, 's1').map(milestone => milestone.id)).toEqual(['m1', 'm3', 'm0'])
  })

  it('focuses the subject\'s specification, or the milestone with its specification', () => {
    const milestones = [{ id: 'm1', specificationId: 's2' }]
    expect(planFocus({ target: { kind: 'specification', id: 's1' }, taskId: null }, milestones)).toEqual({ specificationId: 's1', milestoneId: null })
    expect(planFocus({ target: { kind: 'milestone', id: 'm1' }, taskId: null }, milestones)).toEqual({ specificationId: 's2', milestoneId: 'm1' })
    expect(planFocus({ target: { kind: 'task', id: 't1' }, taskId: 't1' }, milestones)).toEqual({ specificationId: null, milestoneId: null })
  })

  it('reads a specification as a document with only its non-empty sections, in reading order', () => {
    const document = specificationDocument({
      id: 's1',
      content: {
        overview: 'Pay in one step.', risks: ['Fraud'], objectives: ['Fast', ' '], scope: { included: ['Cards'], excluded: [] },
        timeline: 'Two weeks', functionalRequirements: [{ title: 'Card form' }], uxConstraints: null,
      },
    })
    expect(document.overview).toBe('Pay in one step.')
    expect(document.sections).toEqual([
      { key: 'objectives', items: ['Fast'] }, { key: 'included', items: ['Cards'] },
      { key: 'functionalRequirements', items: ['Card form'] }, { key: 'risks', items: ['Fraud'] }, { key: 'timeline', items: ['Two weeks'] },
    ])
    expect(specificationDocument({ id: 's2' })).toEqual({ overview: '', sections: [] })
  })

  it('shows the subject\'s specification as the document first, else the first one', () => {
    const specifications = [{ id: 's1' }, { id: 's2' }]
    expect(defaultDocSpecification(specifications, 's2')).toBe('s2')
    expect(defaultDocSpecification(specifications, 'gone')).toBe('s1')
    expect(defaultDocSpecification([], null)).toBeNull()
  })

  it('keeps each id of a specification link inside one path segment', () => {
    expect(specificationPath('p 1', '../settings')).toBe('/projects/p%201/specifications/..%2Fsettings')
    expect(specificationPath('p1', 'a?b')).toBe('/projects/p1/specifications/a%3Fb')
  })
})

describe('run controls in the canvas', () => {
  it.each([
    ['paused', { resume: true, pause: false, stop: true }],
    ['planning', { resume: false, pause: true, stop: true }],
    ['ready', { resume: false, pause: true, stop: true }],
    ['running', { resume: false, pause: true, stop: true }],
    ['validating', { resume: false, pause: true, stop: true }],
    ['needs_remediation', { resume: false, pause: false, stop: true }],
    ['completed', { resume: false, pause: false, stop: false }],
    ['succeeded', { resume: false, pause: false, stop: false }],
    ['cancelled', { resume: false, pause: false, stop: false }],
    ['failed', { resume: false, pause: false, stop: false }],
  ])('a task run %s offers %j', (status, controls) => {
    expect(taskRunViewControls(status)).toEqual(controls)
  })

  it.each([
    ['queued', { resume: false, pause: true, end: true }],
    ['running', { resume: false, pause: true, end: true }],
    ['blocked', { resume: false, pause: true, end: true }],
    ['paused', { resume: true, pause: false, end: true }],
    ['completed', { resume: false, pause: false, end: false }],
    ['stopped', { resume: false, pause: false, end: false }],
    ['failed', { resume: false, pause: false, end: false }],
  ])('a roadmap %s offers %j', (status, controls) => {
    expect(roadmapControls(status)).toEqual(controls)
  })
})

describe('the cached instance of a thread page', () => {
  const visit = (sessionId: string) =>
    ({ meta: { key: threadPageKey }, params: { id: 'p1', sessionId }, path: `/projects/p1/threads/${sessionId}`, matched: [{ path: '/projects/:id/threads/:sessionId' }] }) as unknown as Parameters<typeof pageCacheKey>[0]

  it('keeps the page of a new thread once the address takes the thread\'s id, and gives the next new thread its own', () => {
    const first = pageCacheKey(visit('new'))
    renewThreadPageKey('p1', 'thread-made-here')
    expect(pageCacheKey(visit('thread-made-here'))).toBe(first)
    expect(pageCacheKey(visit('new'))).not.toBe(first)
    expect(pageCacheKey(visit('thread-opened'))).toBe('thread:p1:thread-opened')
  })
})
