// Waiting decisions as the service lists them, and the order their cards show the options in.

export interface DecisionAnswerRequest {
  path: string
  method: string
  body?: unknown
}

export interface DecisionOption {
  id: string
  label: string
  hint?: string
  recommended?: boolean
  danger?: boolean
  answer: DecisionAnswerRequest
}

export interface Decision {
  id: string
  projectId?: string
  projectName?: string
  question: string
  options: DecisionOption[]
  [field: string]: unknown
}

function rank(option: DecisionOption): number {
  if (option.recommended) return 0
  return option.danger ? 2 : 1
}

/** Recommended options first, then plain ones, then dangerous ones; each group keeps its order. */
export function orderDecisionOptions(decision: Pick<Decision, 'options'>): DecisionOption[] {
  return (decision.options ?? []).map((option, index) => ({ option, index }))
    .sort((a, b) => rank(a.option) - rank(b.option) || a.index - b.index)
    .map(({ option }) => option)
}
