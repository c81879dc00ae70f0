import { describe, expect, it } from 'vitest'
import {
  backgroundCapsValue, budgetFieldsToLimits, budgetLimitsToFields, budgetSettingsValue, emptyBudgetFields,
  parseBackgroundCaps, parseBudgetSettings, validateBackgroundCaps, validateBudgetFields, type BudgetFields,
} from '../../app/utils/budget-field-helpers'
import { budgetLines, budgetSpentNote, budgetTokensLine, formatMinutes, formatUsd } from '../../app/utils/budget-formatting'

const fields = (costUsd: string, activeMinutes: string, modelCalls: string): BudgetFields => ({ costUsd, activeMinutes, modelCalls })

describe('budget fields', () => {
  it.each([
    ['all empty', fields('', '', ''), {}],
    ['a cost of 0', fields('0', '', ''), { costUsd: 'Enter an amount above 0.' }],
    ['a cost of "none"', fields('none', '', ''), { costUsd: 'Enter an amount above 0.' }],
    ['a cost that is not a number', fields('abc', '', ''), { costUsd: 'Enter an amount above 0.' }],
    ['a cost in exponent form', fields('1e3', '', ''), { costUsd: 'Enter an amount above 0.' }],
    ['negative minutes', fields('', '-5', ''), { activeMinutes: 'Enter minutes above 0.' }],
    ['minutes "none"', fields('', 'none', ''), {}],
    ['one and a half calls', fields('', '', '1.5'), { modelCalls: 'Enter a whole number above 0.' }],
    ['calls "none"', fields('', '', 'none'), {}],
    ['all set', fields('2.5', '30.5', '150'), {}],
  ])('validates %s', (_name, input, errors) => {
    expect(validateBudgetFields(input)).toEqual(errors)
  })

  it.each([
    ['an empty cost, minutes "none" and 150 calls', fields('', 'none', '150'), { activeMinutes: null, modelCalls: 150 }],
    ['every field set', fields(' 4.5 ', '90', '10'), { costUsd: 4.5, activeMinutes: 90, modelCalls: 10 }],
    ['nothing set', emptyBudgetFields(), {}],
    ['one and a half calls', fields('', '', '1.5'), null],
  ])('turns %s into limits', (_name, input, limits) => {
    expect(budgetFieldsToLimits(input)).toEqual(limits)
  })

  it.each([
    ['null as "none", numbers as text', { costUsd: 5, activeMinutes: null, modelCalls: 200 }, fields('5', 'none', '200')],
    ['texts as they are, other values empty', { costUsd: '7', activeMinutes: true, modelCalls: '' }, fields('7', '', '')],
    ['no limits', null, emptyBudgetFields()],
  ])('shows limits with %s', (_name, limits, expected) => {
    expect(budgetLimitsToFields(limits as Record<string, unknown> | null)).toEqual(expected)
  })

  it('reads every kind of the setting from a JSON text or a record, the automatic thread by cost only', () => {
    const record = { run: { costUsd: 3, activeMinutes: null }, autoThread: { costUsd: 2, modelCalls: 9 } }
    const expected = {
      run: fields('3', 'none', ''),
      roadmap: emptyBudgetFields(),
      autoThread: fields('2', '', ''),
    }
    expect(parseBudgetSettings(record)).toEqual(expected)
    expect(parseBudgetSettings(JSON.stringify(record))).toEqual(expected)
    expect(parseBudgetSettings('not json')).toEqual({ run: emptyBudgetFields(), roadmap: emptyBudgetFields(), autoThread: emptyBudgetFields() })
  })

  it('writes back only the kinds with a limit, the automatic thread by cost only, and null when none has one', () => {
    expect(budgetSettingsValue({
      run: fields('', 'none', ''),
      roadmap: emptyBudgetFields(),
      autoThread: fields('', 'none', '5'),
    })).toEqual({ run: { activeMinutes: null } })
    expect(budgetSettingsValue({ run: emptyBudgetFields(), roadmap: emptyBudgetFields(), autoThread: fields('1', '', '') }))
      .toEqual({ autoThread: { costUsd: 1 } })
    expect(budgetSettingsValue({ run: emptyBudgetFields(), roadmap: emptyBudgetFields(), autoThread: emptyBudgetFields() })).toBeNull()
  })
})

describe('background caps', () => {
  it('reads the caps of the setting as texts', () => {
    expect(parseBackgroundCaps({ background: { dailyUsd: 2, monthlyUsd: null } })).toEqual({ dailyUsd: '2', monthlyUsd: 'none' })
    expect(parseBackgroundCaps('{}')).toEqual({ dailyUsd: '', monthlyUsd: '' })
  })

  it.each([
    ['empty caps', { dailyUsd: '', monthlyUsd: '' }, {}, null],
    ['"none" and an amount', { dailyUsd: 'none', monthlyUsd: '12.5' }, {}, { dailyUsd: null, monthlyUsd: 12.5 }],
    ['a cap of 0', { dailyUsd: '0', monthlyUsd: '' }, { dailyUsd: 'A positive amount, or none' }, null],
    ['a cap that is not a number', { dailyUsd: '', monthlyUsd: 'lots' }, { monthlyUsd: 'A positive amount, or none' }, null],
  ])('checks and stores %s', (_name, caps, errors, value) => {
    expect(validateBackgroundCaps(caps)).toEqual(errors)
    expect(backgroundCapsValue(caps)).toEqual(value)
  })
})

describe('budget formatting', () => {
  it.each([
    [123.456, '$123'],
    [100, '$100'],
    [4.5, '$4.50'],
    [99.999, '$100.00'],
    [0, '$0.00'],
  ])('formats %s US dollars as %s', (amount, text) => {
    expect(formatUsd(amount)).toBe(text)
  })

  it.each([
    [45, '45 min'],
    [60, '1 h'],
    [125, '2 h 5 min'],
    [59.6, '1 h'],
  ])('formats %s minutes as %s', (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text)
  })

  it('gives one line per limit with its share and tone', () => {
    const lines = budgetLines({
      limits: { costUsd: 5, activeMinutes: 60, modelCalls: null },
      spent: { costUsd: 4.1, activeMinutes: 20, modelCalls: 1234 },
    })
    expect(lines.map(({ label, text, percent, tone }) => ({ label, text, percent, tone }))).toEqual([
      { label: 'Cost', text: '$4.10 of $5.00', percent: 82, tone: 'warning' },
      { label: 'Active time', text: '20 min of 1 h', percent: 33, tone: 'normal' },
      { label: 'Model calls', text: '1,234 · not limited', percent: null, tone: 'normal' },
    ])
  })

  it.each([
    ['spending above the limit', { limits: { costUsd: 5 }, spent: { costUsd: 6 } }, '$6.00 of $5.00', 100, 'spent'],
    ['the limit that stopped the run', { limits: { costUsd: 5 }, spent: { costUsd: 1 }, spentLimit: 'costUsd' as const }, '$1.00 of $5.00', 20, 'spent'],
    ['a limit of 0', { limits: { costUsd: 0 }, spent: { costUsd: 0 } }, '$0.00 of $0.00', 100, 'spent'],
    ['no known spending with a limit', { limits: { costUsd: 5 }, spent: { costUsd: null } }, 'Price unknown · limit $5.00', null, 'normal'],
    ['no known spending without a limit', { limits: { costUsd: null }, spent: null }, 'Not limited', null, 'normal'],
  ])('shows the cost line for %s', (_name, view, text, percent, tone) => {
    const [cost] = budgetLines(view)
    expect({ text: cost!.text, percent: cost!.percent, tone: cost!.tone }).toEqual({ text, percent, tone })
  })

  it('shows the tokens with US grouping, and nothing when none were counted', () => {
    expect(budgetTokensLine({ promptTokens: 12345, completionTokens: 678 })).toBe('Tokens: 12,345 in · 678 out')
    expect(budgetTokensLine({ promptTokens: 0, completionTokens: null })).toBeNull()
    expect(budgetTokensLine(undefined)).toBeNull()
  })

  it('names the spent limit in the note', () => {
    expect(budgetSpentNote({ spentLimit: 'activeMinutes' })).toBe('Its active time budget is spent. Work, plan and proof are kept.')
    expect(budgetSpentNote({})).toBeNull()
  })
})
