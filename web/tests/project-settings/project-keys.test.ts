import { describe, expect, it } from 'vitest'
import {
  changeListEntries, filteredConfigs, insightsRefusal, knowledgeRefusal, listText, parsedRawValue, projectBudgetFields, projectBudgetSave,
  projectBudgetsBroken, projectSettingsValues, rawValueText, rememberedCommandsOf, withCommand,
} from '../../app/utils/project-settings/project-keys'

describe('a project\'s keys as the pages edit them', () => {
  it('reads each key with its default, a stored list as lines and an unknown policy as the careful one', () => {
    const values = projectSettingsValues([
      { key: 'shell_approval_policy', value: 'always' },
      { key: 'changes_always_include', value: ['dist/**', 'build'] },
      { key: 'changes_always_exclude', value: 'one text, kept as it is' },
      { key: 'insight_interval_minutes', value: 30 },
      { key: 'auto_review_tasks', value: 'no' },
    ])
    expect(values).toMatchObject({
      shellApprovalPolicy: 'ask_unknown_and_destructive',
      changesAlwaysInclude: 'dist/**\nbuild',
      changesAlwaysExclude: 'one text, kept as it is',
      insightIntervalMinutes: '30',
      knowledgeIdleTimeoutMs: '300000',
      autoReviewTasks: true,
      insightsEnabled: true,
    })
    expect(listText([1, 'a', null, 'b'])).toBe('a\nb')
    expect(rememberedCommandsOf([{ key: 'shell_allowed_commands', value: ['npm*', 4, 'make'] }])).toEqual(['npm*', 'make'])
  })

  it.each([
    ['0', true], ['1.5', true], ['', true], ['abc', true], ['1', false], ['120', false],
  ])('refuses the insight interval %j: %s', (interval, refused) => {
    expect(insightsRefusal({ insightIntervalMinutes: interval }) !== '').toBe(refused)
  })

  it('refuses knowledge times under 1 millisecond or not numbers', () => {
    const times = { knowledgeIdleTimeoutMs: '300000', knowledgeIdleCheckIntervalMs: '60000', knowledgeConsolidationIntervalMs: '1800000' }
    expect(knowledgeRefusal(times)).toBe('')
    expect(knowledgeRefusal({ ...times, knowledgeIdleCheckIntervalMs: '0.5' })).toBe('projectSettings.rules.times')
    expect(knowledgeRefusal({ ...times, knowledgeConsolidationIntervalMs: 'Infinity' })).toBe('projectSettings.rules.times')
  })

  it('writes the change lists as trimmed lines without empty ones', () => {
    expect(changeListEntries({ changesAlwaysInclude: '  dist/**  \n\n build ', changesAlwaysExclude: '' })).toEqual([
      { key: 'changes_always_include', value: ['dist/**', 'build'] },
      { key: 'changes_always_exclude', value: [] },
    ])
  })
})

describe('a project\'s budgets', () => {
  const stored = [{ key: 'budget_run_cost_usd', value: 3 }, { key: 'budget_roadmap_model_calls', value: null }]

  it('shows each stored limit in its field, "none" for not limited', () => {
    const fields = projectBudgetFields(stored)
    expect(fields.run.costUsd).toBe('3')
    expect(fields.roadmap.modelCalls).toBe('none')
    expect(fields.autoThread).toEqual({ costUsd: '', activeMinutes: '', modelCalls: '' })
  })

  it('deletes a cleared key only when the project has it, and writes every field with a value', () => {
    const fields = projectBudgetFields(stored)
    fields.run.costUsd = ''
    fields.roadmap.modelCalls = ''
    fields.autoThread.costUsd = '2.5'
    fields.run.activeMinutes = 'none'
    expect(projectBudgetSave(fields, stored)).toEqual({
      writes: [{ key: 'budget_run_active_minutes', value: null }, { key: 'budget_auto_thread_cost_usd', value: 2.5 }],
      deletes: ['budget_run_cost_usd', 'budget_roadmap_model_calls'],
    })
    expect(projectBudgetSave(projectBudgetFields([]), [])).toEqual({ writes: [], deletes: [] })
  })

  it('is broken while any field breaks its rule', () => {
    const fields = projectBudgetFields([])
    expect(projectBudgetsBroken(fields)).toBe(false)
    fields.roadmap.modelCalls = '2.5'
    expect(projectBudgetsBroken(fields)).toBe(true)
  })
})

describe('raw keys', () => {
  it('shows objects as indented JSON and texts as they are, and reads typed JSON back', () => {
    expect(rawValueText({ a: 1 })).toBe('{\n  "a": 1\n}')
    expect(rawValueText('plain')).toBe('plain')
    expect(rawValueText(12)).toBe('12')
    expect([parsedRawValue('{"a":1}'), parsedRawValue('true'), parsedRawValue('just text')]).toEqual([{ a: 1 }, true, 'just text'])
  })

  it('finds keys by key or value text in any case', () => {
    const configs = [{ key: 'timeout_ms', value: 5 }, { key: 'shell_allowed_commands', value: ['NPM run build'] }]
    expect(filteredConfigs(configs, 'TIMEOUT').map(entry => entry.key)).toEqual(['timeout_ms'])
    expect(filteredConfigs(configs, 'npm run').map(entry => entry.key)).toEqual(['shell_allowed_commands'])
    expect(filteredConfigs(configs, '  ')).toHaveLength(2)
  })

  it('puts a new remembered command at the top, and ignores a blank or repeated one', () => {
    expect(withCommand(['make'], 'npm*')).toEqual(['npm*', 'make'])
    expect(withCommand(['make'], '   ')).toEqual(['make'])
    expect(withCommand(['make'], 'make')).toEqual(['make'])
  })
})
