import { budgetConfigKeys, budgetFieldsToLimits, defaultBudgets, type BudgetField, type BudgetFields, type BudgetLimits } from '../budget-field-helpers'

// What the launch dialog of a roadmap run sends, and the budgets its empty fields fall back to.

export const roadmapNameLimit = 120

export interface LaunchRequest {
  name?: string
  budget?: BudgetLimits
  runBudget?: BudgetLimits
}

/** The start request: the trimmed name when not blank, and each budget only when it holds a value. */
export function launchRequest(name: string, roadmap: BudgetFields, run: BudgetFields): LaunchRequest | null {
  const roadmapLimits = budgetFieldsToLimits(roadmap)
  const runLimits = budgetFieldsToLimits(run)
  if (!roadmapLimits || !runLimits || name.trim().length > roadmapNameLimit) return null
  const request: LaunchRequest = {}
  if (name.trim()) request.name = name.trim()
  if (Object.keys(roadmapLimits).length > 0) request.budget = roadmapLimits
  if (Object.keys(runLimits).length > 0) request.runBudget = runLimits
  return request
}

function configValue(value: unknown): number | null | undefined {
  if (value === null || value === undefined || value === '') return undefined
  if (typeof value === 'string' && value.trim().toLowerCase() === 'none') return null
  const number = typeof value === 'number' ? value : Number(value)
  return Number.isFinite(number) && number >= 0 ? number : undefined
}

/** The fallback of each budget kind: the defaults overlaid with the project's own values. */
export function launchFallbacks(entries: ReadonlyArray<{ key: string, value: unknown }>): { roadmap: BudgetLimits, run: BudgetLimits } {
  const values = new Map(entries.map(entry => [entry.key, entry.value]))
  const fallback = (kind: 'roadmap' | 'run'): BudgetLimits => {
    const limits: BudgetLimits = { ...defaultBudgets[kind] }
    for (const [field, key] of Object.entries(budgetConfigKeys[kind]) as Array<[BudgetField, string]>) {
      const value = configValue(values.get(key))
      if (value !== undefined) limits[field] = value
    }
    return limits
  }
  return { roadmap: fallback('roadmap'), run: fallback('run') }
}
