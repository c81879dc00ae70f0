import { describe, expect, it } from 'vitest'
import { translateEnglish as t } from '../../i18n/translate'
import {
  focusFromMetadata, focusLabels, focusOptions, focusTarget, focusTaskId, focusValue, withFocusLabels, workTargetOf,
} from '../../app/utils/research/focus'

describe('focus values', () => {
  it.each([
    [{ kind: 'project' }, 'project'],
    [{ kind: 'specification', id: 's1' }, 'specification:s1'],
    [{ kind: 'specification' }, 'specification:'],
    [{ kind: 'milestone', id: 'm1' }, 'milestone:m1'],
    [{ kind: 'insight' }, 'insight:new'],
    [{ kind: 'tests', scope: 'unit' }, 'tests'],
    [null, 'tests'],
  ])('%j encodes as "%s"', (target, value) => expect(focusValue(target)).toBe(value))

  it.each([
    ['project', { kind: 'project' }],
    ['specification', { kind: 'specification' }],
    ['specification:', { kind: 'specification' }],
    ['specification:s1', { kind: 'specification', id: 's1' }],
    ['insight:new', { kind: 'insight', id: 'new' }],
    ['task:t1', { kind: 'task', id: 't1' }],
    ['task:', { kind: 'tests' }],
    ['tests:e2e', { kind: 'tests', scope: 'e2e' }],
    ['whatever', { kind: 'tests' }],
  ])('"%s" reads back as %j', (value, target) => expect(focusTarget(value)).toEqual(target))

  it('takes the task id only from a task focus', () => {
    expect(focusTaskId({ kind: 'task', id: 't1' })).toBe('t1')
    expect(focusTaskId({ kind: 'milestone', id: 'm1' })).toBeNull()
  })
})

describe('focus options', () => {
  it('offers new specification and tests only with a project', () => {
    expect(focusOptions(false, { milestoneId: 'm1' }, t).map(option => option.value)).toEqual(['project', 'milestone:m1'])
    expect(focusOptions(true, { taskId: 't1' }, t).map(option => option.label)).toEqual(['Project', 'New specification', 'Existing task', 'Tests (advisory)'])
  })

  it('shows the panel labels and keeps a selection the page no longer shows', () => {
    const options = focusOptions(true, {}, t)
    expect(withFocusLabels(options, 'milestone:m9', {}, t)).toEqual([
      { value: 'project', label: 'Whole project' }, { value: 'specification:', label: 'New specification' }, { value: 'milestone:m9', label: 'A phase' },
    ])
    expect(withFocusLabels(options, 'milestone:m9', { 'milestone:m9': 'Beta' }, t).at(-1)).toEqual({ value: 'milestone:m9', label: 'Beta' })
    expect(withFocusLabels(options, 'tests', {}, t).map(option => option.value)).toContain('tests')
  })
})

describe('focus labels of messages', () => {
  it('labels only where the focus changes, starting from the project', () => {
    const labels = focusLabels([
      { role: 'user', focus: { kind: 'project' } },
      { role: 'user', focus: { kind: 'milestone', id: 'm1' } },
      { role: 'assistant', focus: { kind: 'milestone', id: 'm1' }, focusByAgent: true },
      { role: 'assistant', focus: { kind: 'task', id: 't1' } },
      { role: 'assistant', focus: { kind: 'task', id: 't1' }, focusByAgent: true },
      { role: 'user', focus: { kind: 'project' } },
    ], { 'milestone:m1': 'Beta' }, t)
    expect([...labels]).toEqual([[1, 'Beta'], [4, 'A step, set by the agent'], [5, 'Whole project']])
  })
})

describe('thread metadata', () => {
  it.each([
    [{ researchTarget: { kind: 'milestone', id: 'm' }, source: { kind: 'task', id: 't' } }, { kind: 'milestone', id: 'm' }],
    [{ source: { kind: 'insight', id: 'i' } }, { kind: 'insight', id: 'i' }],
    [{ source: 'task-execution', taskId: 't7' }, { kind: 'task', id: 't7' }],
    [{ source: 'task-execution', taskId: '' }, null],
    [{}, null],
  ])('focus of %j is %j', (metadata, focus) => expect(focusFromMetadata(metadata)).toEqual(focus))

  it.each([
    [{ workTarget: { kind: 'milestone', id: 'm1', title: 'Beta' } }, { kind: 'milestone', id: 'm1', title: 'Beta' }],
    [{ workTarget: { kind: 'insight', id: 'i1' } }, null],
    [{ workTarget: { kind: 'task' } }, null],
    [null, null],
  ])('work target of %j is %j', (metadata, target) => expect(workTargetOf(metadata)).toEqual(target))
})
