import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import {
  chosenTarget, filterTargets, nextPhaseOrder, planTargets, requestedTargetId, statusHops, stepState, targetPhases, targetSummary, usableRouteId,
  type PlanMilestone, type PlanRun, type PlanSpecification, type PlanTask, type PlanTarget,
} from '../../app/utils/plan-helpers'

const t = translateEnglish

describe('status hops', () => {
  it.each([
    ['todo', 'done', ['in_progress', 'done']],
    ['done', 'todo', ['in_progress', 'todo']],
    ['review', 'todo', ['in_progress', 'todo']],
    ['todo', 'review', ['in_progress', 'review']],
    ['in_progress', 'done', ['done']],
    ['backlog', 'done', []],
    ['todo', 'todo', []],
    ['done', 'backlog', []],
  ])('%s to %s passes %j', (from, to, hops) => {
    expect(statusHops(from, to)).toEqual(hops)
  })
})

const spec = (id: string, createdAt: string, status = 'draft'): PlanSpecification => ({ id, title: `Target ${id}`, createdAt, status })
const phase = (id: string, specificationId: string | null, order: number): PlanMilestone => ({ id, specificationId, title: `Phase ${id}`, order })
const task = (id: string, status: string, milestoneId: string | null, createdAt = '2026-01-01', originSessionId: string | null = null): PlanTask =>
  ({ id, title: `Step ${id}`, status, milestoneId, createdAt, originSessionId })
const run = (id: string, targetType: string, targetId: string, state: string, createdAt: string, specificationId: string | null = null): PlanRun =>
  ({ id, targetType, targetId, state, createdAt, specificationId })

describe('targets of a plan', () => {
  it('lists open targets before archived ones, equal times in the order of the answer, then the pseudo targets', () => {
    const specifications = [spec('b', '2026-01-02'), spec('old', '2026-01-01', 'archived'), spec('a', '2026-01-02'), spec('c', '2026-01-01')]
    const tasks = [task('free', 'todo', null), task('draft', 'todo', null, '2026-01-01', 'thread-1')]
    const targets = planTargets(specifications, [], tasks, [], t)
    expect(targets.map(target => target.id)).toEqual(['c', 'b', 'a', 'old', '__loose', '__drafts'])
    expect(targets.find(target => target.id === 'old')!.archived).toBe(true)
    expect(targets.slice(-2).map(target => [target.title, target.loose])).toEqual([['Not in a target', true], ['Drafts', true]])
  })

  it('counts the steps of every phase of a target', () => {
    const targets = planTargets([spec('s', '1')], [phase('m1', 's', 1), phase('m2', 's', 2)],
      [task('1', 'done', 'm1'), task('2', 'todo', 'm1'), task('3', 'done', 'm2')], [], t)
    expect(targets).toEqual([expect.objectContaining({ id: 's', kind: 'specification', steps: 3, done: 2, roadmap: null })])
  })

  it('makes a run on a phase a target of its own and takes that phase out of "Not in a target"', () => {
    const milestones = [phase('lonely', null, 1), phase('other', null, 2)]
    const tasks = [task('1', 'todo', 'lonely'), task('2', 'todo', 'other')]
    const targets = planTargets([], milestones, tasks, [run('r', 'milestone', 'lonely', 'running', '1')], t)
    expect(targets.map(target => target.id)).toEqual(['milestone:lonely', '__loose'])
    expect(targetPhases('__loose', [], milestones, tasks, [run('r', 'milestone', 'lonely', 'running', '1')], t).map(entry => entry.title)).toEqual(['Phase other'])
    expect(targets[0]).toMatchObject({ kind: 'milestone', title: 'Phase lonely', steps: 1, loose: false })
  })

  it.each([
    ['a later run replaces an ended earlier one', 'done', 'running', 'late'],
    ['an active earlier run is kept over a later ended one', 'running', 'done', 'early'],
    ['a later active run replaces an earlier active one', 'running', 'queued', 'late'],
  ])('%s', (_case, earlyState, lateState, shown) => {
    const runs = [run('late', 'task', 't1', lateState, '2026-02-02'), run('early', 'task', 't1', earlyState, '2026-02-01')]
    const targets = planTargets([], [], [task('t1', 'todo', null)], runs, t)
    expect(targets.map(target => target.id)).toEqual(['task:t1'])
    expect(targets[0]!.roadmap!.id).toBe(shown)
  })

  it('ignores runs whose target is gone', () => {
    expect(planTargets([], [], [], [run('r', 'task', 'missing', 'running', '1')], t)).toEqual([])
  })

  it('shows the newest active run of a specification, else its newest run', () => {
    const runs = [run('old-active', 'specification', 's', 'waiting', '1'), run('new-ended', 'milestone', 'x', 'done', '3', 's'), run('newer-ended', 'specification', 's', 'cancelled', '2')]
    expect(planTargets([spec('s', '1')], [], [], runs, t)[0]!.roadmap!.id).toBe('old-active')
    expect(planTargets([spec('s', '1')], [], [], runs.slice(1), t)[0]!.roadmap!.id).toBe('new-ended')
  })
})

describe('phases of a target', () => {
  const milestones = [phase('m2', 's', 2), phase('m1', 's', 1), phase('orphan', 'gone', 1)]
  const tasks = [
    task('late', 'todo', 'm1', '2026-01-03'),
    task('done-first', 'done', 'm1', '2026-01-02'),
    task('working', 'in_progress', 'm1', '2026-01-02'),
    task('drafted', 'todo', null, '2026-01-01', 'thread'),
    task('placed-draft', 'todo', 'm2', '2026-01-01', 'thread'),
    task('loose', 'todo', 'unknown-phase'),
  ]

  it('orders a specification\'s phases by order and their steps by time, then by status', () => {
    const phases = targetPhases('s', [spec('s', '1')], milestones, tasks, [], t)
    expect(phases.map(entry => entry.title)).toEqual(['Phase m1', 'Phase m2'])
    expect(phases[0]!.steps.map(step => step.id)).toEqual(['working', 'done-first', 'late'])
    expect(phases[0]!.done).toBe(1)
  })

  it('keeps a drafted step that was put in a phase out of "Drafts"', () => {
    const drafts = targetPhases('__drafts', [spec('s', '1')], milestones, tasks, [], t)
    expect(drafts).toEqual([expect.objectContaining({ title: 'Drafts', steps: [expect.objectContaining({ id: 'drafted' })] })])
  })

  it('gathers phases of unknown targets and steps of no known phase under "Not in a target"', () => {
    const loose = targetPhases('__loose', [spec('s', '1')], milestones, tasks, [], t)
    expect(loose.map(entry => [entry.title, entry.steps.map(step => step.id)])).toEqual([['Phase orphan', []], ['No phase', ['loose']]])
  })

  it.each([
    ['task:late', [['Steps', ['late']]]],
    ['task:missing', []],
    ['milestone:m2', [['Phase m2', ['placed-draft']]]],
    ['milestone:missing', []],
  ])('%s has the phases %j', (id, expected) => {
    expect(targetPhases(id, [], milestones, tasks, [], t).map(entry => [entry.title, entry.steps.map(step => step.id)])).toEqual(expected)
  })
})

const target = (fields: Partial<PlanTarget>): PlanTarget =>
  ({ id: 'x', kind: 'specification', title: 'X', archived: false, steps: 0, done: 0, roadmap: null, loose: false, ...fields })

describe('summary line of a target', () => {
  it.each([
    [{}, 'No steps yet'],
    [{ steps: 4, done: 1 }, '1 of 4 steps'],
    [{ steps: 2, done: 2 }, '2 of 2 steps · done'],
    [{ steps: 2, done: 2, archived: true }, '2 of 2 steps · archived'],
    [{ steps: 3, done: 1, roadmap: { id: 'r', state: 'waiting', waitingReason: 'paused' } }, '1 of 3 steps · Paused'],
    [{ steps: 3, done: 3, roadmap: { id: 'r', state: 'done' } }, '3 of 3 steps · done'],
  ] as Array<[Partial<PlanTarget>, string]>)('%j reads %s', (fields, line) => {
    expect(targetSummary(target(fields), t)).toBe(line)
  })
})

describe('filtering targets', () => {
  const targets = [target({ id: 'a', title: 'Fast Search page' }), target({ id: 'b', title: 'Search API', archived: true }), target({ id: 'c', title: 'Billing' })]
  it.each([
    ['', false, ['a', 'c']],
    ['', true, ['a', 'b', 'c']],
    ['search', false, ['a']],
    ['  SEARCH   page ', true, ['a']],
    ['search', true, ['a', 'b']],
    ['nothing', true, []],
  ])('"%s" with archived %s keeps %j', (text, showArchived, ids) => {
    expect(filterTargets(targets, text, showArchived).map(entry => entry.id)).toEqual(ids)
  })
})

describe('steps and phase order', () => {
  it.each([['done', 'done'], ['in_progress', 'current'], ['review', 'current'], ['todo', 'next'], ['backlog', 'next']])('%s is %s', (status, state) => {
    expect(stepState({ status })).toBe(state)
  })

  it.each([
    [[], 1],
    [[phase('a', 's', 3), phase('b', 's', 1), phase('c', 'other', 9)], 4],
    [[phase('a', 's', -5)], 1],
  ] as Array<[PlanMilestone[], number]>)('a new phase after %j gets order %i', (milestones, order) => {
    expect(nextPhaseOrder('s', milestones)).toBe(order)
  })
})

describe('the target an address asks for', () => {
  const specifications = [spec('a', '1'), spec('b', '2'), spec('old', '0', 'archived')]
  const milestones = [phase('ma', 'a', 1), phase('mb', 'b', 1), phase('free', null, 1)]
  const tasks = [task('in-b', 'todo', 'mb'), task('loose', 'todo', null)]
  const runs = [run('r', 'task', 'loose', 'running', '1')]
  const targets = planTargets(specifications, milestones, tasks, runs, t)

  it.each([
    [{ target: 'old' }, 'old'],
    [{ target: 'gone' }, 'a'],
    [{ item: 'specification:b' }, 'b'],
    [{ item: 'task:in-b' }, 'b'],
    [{ item: 'milestone:mb' }, 'b'],
    [{ item: 'task:loose' }, 'task:loose'],
    [{ item: 'milestone:free' }, 'a'],
    [{ item: 'nonsense' }, 'a'],
    [{}, 'a'],
  ])('%j opens %s', (query, id) => {
    const requested = requestedTargetId(query, targets, { milestones, tasks })
    expect(chosenTarget(targets, requested)?.id).toBe(id)
  })

  it('falls back to the first target when every one is archived, and to none without targets', () => {
    const archivedOnly = planTargets([spec('x', '1', 'archived')], [], [], [], t)
    expect(chosenTarget(archivedOnly, null)?.id).toBe('x')
    expect(chosenTarget([], null)).toBeNull()
  })
})

describe('ids taken from the address', () => {
  it.each([
    ['task-1', 'task-1'],
    ['a b', 'a b'],
    ['', null],
    ['.', null],
    ['..', null],
    ['%E0%A4%A', null],
    [['first', 'second'], 'first'],
    [undefined, null],
  ])('%j is %j', (value, id) => {
    expect(usableRouteId(value)).toBe(id)
  })
})
