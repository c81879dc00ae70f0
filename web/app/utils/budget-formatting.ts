import { translateMessage } from '../../i18n/translate'
import type { BudgetField } from './budget-field-helpers'

// How a run's budget reads: one line per limit with its share used and a tone, the tokens spent,
// and the note shown once a limit stopped the run.

export type BudgetTone = 'normal' | 'warning' | 'spent'

export interface BudgetSpending extends Partial<Record<BudgetField, number | null>> {
  promptTokens?: number | null
  completionTokens?: number | null
  local?: boolean
}

export interface BudgetView {
  limits?: Partial<Record<BudgetField, number | null>>
  spent?: BudgetSpending | null
  spentLimit?: BudgetField | null
}

export interface BudgetLine {
  field: BudgetField
  label: string
  text: string
  percent: number | null
  tone: BudgetTone
}

const lineFields: readonly BudgetField[] = ['costUsd', 'activeMinutes', 'modelCalls']
const labelKeys: Record<BudgetField, string> = {
  costUsd: 'budget.lines.cost',
  activeMinutes: 'budget.lines.activeTime',
  modelCalls: 'budget.lines.modelCalls',
}
const grouped = new Intl.NumberFormat('en-US')

const isAmount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

export function formatUsd(amount: number): string {
  return amount >= 100 ? `$${Math.round(amount)}` : `$${amount.toFixed(2)}`
}

export function formatMinutes(minutes: number): string {
  const total = Math.round(minutes)
  if (total < 60) return translateMessage('budget.time.minutes', { n: total })
  const hours = Math.floor(total / 60)
  const rest = total % 60
  return rest === 0 ? translateMessage('budget.time.hours', { h: hours }) : translateMessage('budget.time.hoursMinutes', { h: hours, m: rest })
}

function formatValue(field: BudgetField, value: number): string {
  if (field === 'costUsd') return formatUsd(value)
  if (field === 'activeMinutes') return formatMinutes(value)
  return grouped.format(value)
}

function budgetLine(field: BudgetField, view: BudgetView): BudgetLine {
  const label = translateMessage(labelKeys[field])
  const limit = view.limits?.[field]
  const spent = view.spent?.[field]
  const hasLimit = isAmount(limit)
  if (!isAmount(spent)) {
    const text = hasLimit
      ? translateMessage('budget.lines.priceUnknown', { limit: formatValue(field, limit) })
      : translateMessage('budget.lines.notLimited')
    return { field, label, text, percent: null, tone: 'normal' }
  }
  if (!hasLimit) {
    return { field, label, text: translateMessage('budget.lines.spentNotLimited', { spent: formatValue(field, spent) }), percent: null, tone: 'normal' }
  }
  const percent = limit === 0 ? 100 : Math.min(100, Math.round((spent / limit) * 100))
  const tone: BudgetTone = view.spentLimit === field || percent >= 100 ? 'spent' : percent >= 80 ? 'warning' : 'normal'
  const text = translateMessage('budget.lines.spentOf', { spent: formatValue(field, spent), limit: formatValue(field, limit) })
  return { field, label, text, percent, tone }
}

export function budgetLines(view: BudgetView): BudgetLine[] {
  return lineFields.map(field => budgetLine(field, view))
}

export function budgetTokensLine(spent: BudgetSpending | null | undefined): string | null {
  const prompt = isAmount(spent?.promptTokens) ? spent.promptTokens : 0
  const completion = isAmount(spent?.completionTokens) ? spent.completionTokens : 0
  if (prompt === 0 && completion === 0) return null
  return translateMessage('budget.tokens', { prompt: grouped.format(prompt), completion: grouped.format(completion) })
}

export function budgetSpentNote(view: BudgetView): string | null {
  if (!view.spentLimit) return null
  return translateMessage('budget.spentNote', { limit: translateMessage(labelKeys[view.spentLimit]).toLowerCase() })
}
