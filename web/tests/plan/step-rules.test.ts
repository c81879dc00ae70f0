import { describe, expect, it } from 'vitest'
import {
  isNewestTry, planPosition, skillLabel, splitChecks, stepPhases, stepRoadmapRun, tryNumber, trySkills, type StepTry,
} from '../../app/utils/step-rules'
import type { RunCheck } from '../../app/utils/execution/run-panel'
import type { PlanRun } from '../../app/utils/plan-helpers'

const looks = (run: Record<string, unknown> | null) => stepPhases(run).map(entry => `${entry.phase}:${entry.look}`)

describe('phases of a try', () => {
  it.each([
    ['no run', null, ['plan:next', 'do:next', 'check:next']],
    ['planning', { step: 'planning' }, ['plan:current', 'do:next', 'check:next']],
    ['running', { step: 'running' }, ['plan:done', 'do:current', 'check:next']],
    ['running with a fix', { step: 'running', remediationAttempts: 1 }, ['plan:done', 'do:done', 'check:failed', 'fix:current']],
    ['validating', { step: 'validating' }, ['plan:done', 'do:done', 'check:current']],
    ['failed while validating', { step: 'validating', status: 'failed' }, ['plan:done', 'do:done', 'check:failed']],
    ['ended and passed', { step: 'completed', validationReport: { verdict: 'passed', checks: [] } }, ['plan:done', 'do:done', 'check:done']],
    ['ended and failed', { step: 'completed', validationReport: { verdict: 'failed', checks: [] } }, ['plan:done', 'do:done', 'check:failed']],
    ['ended without verdict', { status: 'completed' }, ['plan:done', 'do:done', 'check:unsure']],
    ['to-dos open', { step: 'waiting', todos: [{ status: 'done' }, { status: 'pending' }] }, ['plan:done', 'do:current', 'check:next']],
    ['to-dos done', { step: 'waiting', todos: [{ status: 'done' }] }, ['plan:done', 'do:done', 'check:current']],
    ['no to-dos', { step: 'waiting' }, ['plan:current', 'do:next', 'check:next']],
  ])('%s', (_case, run, expected) => {
    expect(looks(run)).toEqual(expected)
  })
})

const check = (id: string, status: string): RunCheck => ({ id, status, summary: id, assessorExplanation: '' })

describe('splitting checks', () => {
  it('orders failed first and passed last, and moves passed bookkeeping into the run checks', () => {
    const split = splitChecks([
      check('tests.unit', 'passed'), check('todo:1', 'failed'), check('todo:2', 'passed'), check('lint', 'unknown'),
      check('run.status', 'unknown'), check('workspace.drift', 'failed'), check('build', 'failed'),
    ])
    expect(split.checks.map(entry => entry.id)).toEqual(['todo:1', 'workspace.drift', 'build', 'lint', 'tests.unit'])
    expect(split.runChecks.map(entry => entry.id)).toEqual(['run.status', 'todo:2'])
  })
})

const tries = (count: number): StepTry[] => Array.from({ length: count }, (_, index) => ({ runId: `run-${count - index}` }))

describe('try numbers', () => {
  it.each([
    ['newest of three', tries(3), false, null, 3],
    ['oldest of three', tries(3), false, 'run-1', 1],
    ['50 loaded and more left', tries(50), true, 'run-50', null],
    ['no tries', [], false, null, null],
    ['a run not in the list', tries(2), false, 'elsewhere', null],
  ])('%s', (_case, list, hasMore, shown, number) => {
    expect(tryNumber(list, hasMore, shown)).toBe(number)
  })

  it.each([[null, true], ['run-3', true], ['run-2', false]])('run query %s is the newest: %s', (query, newest) => {
    expect(isNewestTry(tries(3), query)).toBe(newest)
  })
})

describe('skills of a try', () => {
  it.each([['code-review@2', 'Code review (v2)'], ['write-tests', 'Write tests'], ['@scoped', '@scoped'], ['a@b@3', 'A@b (v3)']])('%s reads %s', (id, label) => {
    expect(skillLabel(id)).toBe(label)
  })

  it('names each skill once with the to-dos that use it', () => {
    const skills = trySkills({ todos: [{ title: 'One', skills: ['lint@1', 'code-review@2'] }, { title: 'Two', skillId: 'lint@1' }] })
    expect(skills).toEqual([
      { id: 'lint@1', label: 'Lint (v1)', usedIn: ['One', 'Two'] },
      { id: 'code-review@2', label: 'Code review (v2)', usedIn: ['One'] },
    ])
  })
})

describe('where a step stands', () => {
  it.each([['b', { n: 2, total: 3 }], ['z', null]])('%s is at %j', (id, position) => {
    expect(planPosition([{ id: 'a' }, { id: 'b' }, { id: 'c' }], id)).toEqual(position)
  })

  const runs: PlanRun[] = [
    { id: 'spec-run', targetType: 'specification', targetId: 's', state: 'done', createdAt: '1' },
    { id: 'own', targetType: 'task', targetId: 't', state: 'done', createdAt: '2' },
    { id: 'working', targetType: 'specification', targetId: 's', state: 'running', currentTaskId: 't', createdAt: '0' },
  ]
  it.each([
    ['a run working on it', runs, 'working'],
    ['a run of the step itself', runs.slice(0, 2), 'own'],
    ['its target\'s run', runs.slice(0, 1), 'spec-run'],
  ])('the step\'s thread comes from %s', (_case, list, id) => {
    expect(stepRoadmapRun(list, 't', 's')?.id).toBe(id)
  })
})
