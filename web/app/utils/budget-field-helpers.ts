import { translateMessage } from '../../i18n/translate'

// Budgets of runs as limits (numbers, null for not limited, absent for the default) and as the
// texts of their form fields (empty for the default, "none" for not limited).

export type BudgetField = 'costUsd' | 'activeMinutes' | 'modelCalls'
export type BudgetLimits = Partial<Record<BudgetField, number | null>>
export type BudgetFields = Record<BudgetField, string>
export type BudgetFieldErrors = Partial<Record<BudgetField, string>>

export const budgetKinds = ['run', 'roadmap', 'autoThread'] as const
export type BudgetKind = typeof budgetKinds[number]
export type BudgetSettingsFields = Record<BudgetKind, BudgetFields>

export const defaultBudgets: Record<BudgetKind, BudgetLimits> = {
  run: { costUsd: 5, activeMinutes: 60, modelCalls: 200 },
  roadmap: { costUsd: 25, activeMinutes: 360, modelCalls: 1000 },
  autoThread: { costUsd: 5, activeMinutes: null, modelCalls: null },
}

export const budgetConfigKeys = {
  run: { costUsd: 'budget_run_cost_usd', activeMinutes: 'budget_run_active_minutes', modelCalls: 'budget_run_model_calls' },
  roadmap: { costUsd: 'budget_roadmap_cost_usd', activeMinutes: 'budget_roadmap_active_minutes', modelCalls: 'budget_roadmap_model_calls' },
  autoThread: { costUsd: 'budget_auto_thread_cost_usd' },
} as const

export interface BackgroundCaps {
  dailyUsd: number | null
  monthlyUsd: number | null
}
export type BackgroundCapFields = Record<keyof BackgroundCaps, string>
export type BackgroundCapErrors = Partial<Record<keyof BackgroundCaps, string>>

export const defaultBackgroundCaps: BackgroundCaps = { dailyUsd: 1, monthlyUsd: 10 }

const notLimited = 'none'
const budgetFields: readonly BudgetField[] = ['costUsd', 'activeMinutes', 'modelCalls']
const capFields: ReadonlyArray<keyof BackgroundCaps> = ['dailyUsd', 'monthlyUsd']

/** The number a field holds: plain decimal digits only, so "1e3" or "0x10" are not amounts. */
function amountOf(text: string): number | null {
  const trimmed = text.trim()
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(trimmed)) return null
  return Number(trimmed)
}

const isPositive = (text: string) => (amountOf(text) ?? 0) > 0
const isNotLimited = (text: string) => text.trim().toLowerCase() === notLimited

export function emptyBudgetFields(): BudgetFields {
  return { costUsd: '', activeMinutes: '', modelCalls: '' }
}

export function validateBudgetFields(fields: BudgetFields): BudgetFieldErrors {
  const errors: BudgetFieldErrors = {}
  const cost = fields.costUsd.trim()
  if (cost && !isPositive(cost)) errors.costUsd = translateMessage('budget.errors.amount')
  const minutes = fields.activeMinutes.trim()
  if (minutes && !isNotLimited(minutes) && !isPositive(minutes)) errors.activeMinutes = translateMessage('budget.errors.minutes')
  const calls = fields.modelCalls.trim()
  if (calls && !isNotLimited(calls) && !(isPositive(calls) && Number.isInteger(amountOf(calls)))) {
    errors.modelCalls = translateMessage('budget.errors.wholeNumber')
  }
  return errors
}

/** The limits the fields give, or null while any of them is invalid. */
export function budgetFieldsToLimits(fields: BudgetFields): BudgetLimits | null {
  if (Object.keys(validateBudgetFields(fields)).length > 0) return null
  const limits: BudgetLimits = {}
  for (const field of budgetFields) {
    const text = fields[field].trim()
    if (!text) continue
    limits[field] = field !== 'costUsd' && isNotLimited(text) ? null : amountOf(text)
  }
  return limits
}

function fieldText(value: unknown): string {
  if (value === null) return notLimited
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  if (typeof value === 'string' && value !== '') return value
  return ''
}

export function budgetLimitsToFields(limits: Record<string, unknown> | null | undefined): BudgetFields {
  const fields = emptyBudgetFields()
  if (!limits) return fields
  for (const field of budgetFields) fields[field] = field in limits ? fieldText(limits[field]) : ''
  return fields
}

function settingRecord(value: unknown): Record<string, unknown> {
  let record = value
  if (typeof value === 'string') {
    try {
      record = JSON.parse(value)
    } catch {
      return {}
    }
  }
  return typeof record === 'object' && record !== null && !Array.isArray(record) ? (record as Record<string, unknown>) : {}
}

function limitsRecord(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null
}

/** The fields of every kind from the application budget setting (a JSON text or a record). */
export function parseBudgetSettings(value: unknown): BudgetSettingsFields {
  const record = settingRecord(value)
  const parsed = {} as BudgetSettingsFields
  for (const kind of budgetKinds) {
    parsed[kind] = budgetLimitsToFields(limitsRecord(record[kind]))
    if (kind === 'autoThread') parsed[kind] = { ...emptyBudgetFields(), costUsd: parsed[kind].costUsd }
  }
  return parsed
}

/** The kinds that set at least one limit, as the setting stores them, or null when none does. */
export function budgetSettingsValue(settings: BudgetSettingsFields): Partial<Record<BudgetKind, BudgetLimits>> | null {
  const value: Partial<Record<BudgetKind, BudgetLimits>> = {}
  for (const kind of budgetKinds) {
    const fields = kind === 'autoThread' ? { ...emptyBudgetFields(), costUsd: settings[kind].costUsd } : settings[kind]
    const limits = budgetFieldsToLimits(fields)
    if (limits && Object.keys(limits).length > 0) value[kind] = limits
  }
  return Object.keys(value).length > 0 ? value : null
}

/** The background caps of the application budget setting as field texts. */
export function parseBackgroundCaps(value: unknown): BackgroundCapFields {
  const background = limitsRecord(settingRecord(value).background) ?? {}
  return {
    dailyUsd: 'dailyUsd' in background ? fieldText(background.dailyUsd) : '',
    monthlyUsd: 'monthlyUsd' in background ? fieldText(background.monthlyUsd) : '',
  }
}

export function validateBackgroundCaps(caps: BackgroundCapFields): BackgroundCapErrors {
  const errors: BackgroundCapErrors = {}
  for (const field of capFields) {
    const text = caps[field].trim()
    if (text && !isNotLimited(text) && !isPositive(text)) errors[field] = translateMessage('budget.errors.positiveOrNone')
  }
  return errors
}

/** The `background` record to store, or null when neither cap is set or one is invalid. */
export function backgroundCapsValue(caps: BackgroundCapFields): Partial<BackgroundCaps> | null {
  if (Object.keys(validateBackgroundCaps(caps)).length > 0) return null
  const value: Partial<BackgroundCaps> = {}
  for (const field of capFields) {
    const text = caps[field].trim()
    if (text) value[field] = isNotLimited(text) ? null : amountOf(text)
  }
  return Object.keys(value).length > 0 ? value : null
}
