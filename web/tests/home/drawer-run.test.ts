import { describe, expect, it } from 'vitest'
import { budgetButtonLine, decisionsOfThread, drawerRun, runFocusNames, runWorksOnTarget } from '../../app/utils/conversation/drawer-run'
import type { Decision } from '../../app/utils/decisions/decision-helpers'
import type { RoadmapExecution } from '../../app/utils/execution/roadmap-run'

const run = (fields: Partial<RoadmapExecution> = {}): RoadmapExecution => ({ id: 'rm-1', state: 'running', ...fields })

describe('the drawer thread\'s roadmap run', () => {
  it('takes the live snapshot only when it is of the newest run', () => {
    const newest = run({ currentTaskTitle: 'listed' })
    expect(drawerRun(null, run())).toBeNull()
    expect(drawerRun(newest, null)).toBe(newest)
    expect(drawerRun(newest, run({ id: 'rm-old', currentTaskTitle: 'older' }))).toBe(newest)
    const live = run({ currentTaskTitle: 'live' })
    expect(drawerRun(newest, live)).toBe(live)
  })

  it.each([
    ['queued', true], ['running', true], ['waiting', true], ['done', false], ['incomplete', false], ['cancelled', false], [undefined, false],
  ])('with the state %s the target counts as worked on: %s', (state, working) => {
    expect(runWorksOnTarget(run({ state }))).toBe(working)
  })

  it('works on no target without a run', () => {
    expect(runWorksOnTarget(null)).toBe(false)
  })
})

describe('the run\'s name as the name of its target', () => {
  it.each([
    ['a phase', run({ name: 'Checkout run', targetType: 'milestone', targetId: 'm1' }), { 'milestone:m1': 'Checkout run' }],
    ['a target', run({ name: 'Launch', targetType: 'specification', targetId: 's1' }), { 'specification:s1': 'Launch' }],
    ['a step', run({ name: 'Fix', targetType: 'task', targetId: 't1' }), { 'task:t1': 'Fix' }],
    ['a task list', run({ name: 'Some tasks', targetType: 'list', targetId: 'x' }), {}],
    ['a blank name', run({ name: '  ', targetType: 'task', targetId: 't1' }), {}],
    ['no target id', run({ name: 'Fix', targetType: 'task', targetId: null }), {}],
    ['no run', null, {}],
  ])('for %s', (_case, given, names) => {
    expect(runFocusNames(given)).toEqual(names)
  })
})

describe('the drawer\'s budget button', () => {
  it.each([
    ['no run', null, null],
    ['no budget', run(), null],
    ['only a cost without a limit', run({ budgetView: { limits: {}, spent: { costUsd: 2 } } }), null],
    ['the fullest limit', run({ budgetView: { limits: { costUsd: 10, modelCalls: 100 }, spent: { costUsd: 5, modelCalls: 90 } } }), { field: 'modelCalls', percent: 90, tone: 'warning' }],
    ['the spent limit first', run({ budgetView: { limits: { costUsd: 10, modelCalls: 100 }, spent: { costUsd: 10, modelCalls: 20 }, spentLimit: 'costUsd' } }), { field: 'costUsd', percent: 100, tone: 'spent' }],
  ])('with %s', (_case, given, expected) => {
    const line = budgetButtonLine(given)
    expect(line && { field: line.field, percent: line.percent, tone: line.tone }).toEqual(expected)
  })
})

describe('the decisions above the drawer\'s composer', () => {
  const decision = (id: string, fields: Partial<Decision>): Decision => ({ id, question: id, options: [], ...fields }) as Decision

  it('are those of the thread that did not come from the conversation itself', () => {
    const decisions = [
      decision('mine', { threadId: 't1', source: 'roadmap' }),
      decision('no-source', { threadId: 't1' }),
      decision('asked-here', { threadId: 't1', source: 'conversation' }),
      decision('other-thread', { threadId: 't2', source: 'roadmap' }),
      decision('no-thread', { source: 'roadmap' }),
    ]
    expect(decisionsOfThread(decisions, 't1').map(found => found.id)).toEqual(['mine', 'no-source'])
    expect(decisionsOfThread(decisions, null)).toEqual([])
  })
})
