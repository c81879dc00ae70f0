import type { WelcomeGuideMode } from '../stores/welcome'

// The steps of the getting-started guide and when each counts as done.

export type WelcomePhase = 'setup' | 'start'
export type WelcomeStepKey = 'language' | 'service' | 'provider' | 'fallback' | 'project' | 'knowledge' | 'specification' | 'run'

export interface WelcomeFacts {
  languageChosen?: boolean
  serviceConnected?: boolean
  providerCount?: number
  fallbackModelSet?: boolean
  projectCount?: number
  insightOrKnowledgeCount?: number
  specificationCount?: number
  runCount?: number
}

export interface WelcomeStep {
  key: WelcomeStepKey
  phase: WelcomePhase
  optional: boolean
  done: (facts: WelcomeFacts) => boolean
}

const above = (count: number | undefined) => typeof count === 'number' && count > 0

export const welcomeChecklistSteps: readonly WelcomeStep[] = [
  { key: 'language', phase: 'setup', optional: true, done: facts => facts.languageChosen === true },
  { key: 'service', phase: 'setup', optional: false, done: facts => facts.serviceConnected === true },
  { key: 'provider', phase: 'setup', optional: false, done: facts => above(facts.providerCount) },
  { key: 'fallback', phase: 'setup', optional: false, done: facts => facts.fallbackModelSet === true },
  { key: 'project', phase: 'start', optional: false, done: facts => above(facts.projectCount) },
  { key: 'knowledge', phase: 'start', optional: false, done: facts => above(facts.insightOrKnowledgeCount) },
  { key: 'specification', phase: 'start', optional: false, done: facts => above(facts.specificationCount) },
  { key: 'run', phase: 'start', optional: false, done: facts => above(facts.runCount) },
]

/** The steps a guide of this mode shows: every step, or those of one phase. */
export function stepsOfMode(mode: WelcomeGuideMode): WelcomeStep[] {
  return welcomeChecklistSteps.filter(step => mode === 'all' || step.phase === mode)
}

/** The first step, in order, that is neither optional nor done. */
export function nextWelcomeStep(facts: WelcomeFacts, steps: readonly WelcomeStep[] = welcomeChecklistSteps): WelcomeStep | null {
  return steps.find(step => !step.optional && !step.done(facts)) ?? null
}

/** Insights and notes, plus one for a project folder; missing when all three are unknown. */
export function knowledgeFact(insights: number | undefined, notes: number | undefined, hasFolder: boolean | undefined): number | undefined {
  if (insights === undefined && notes === undefined && hasFolder === undefined) return undefined
  return (insights ?? 0) + (notes ?? 0) + (hasFolder ? 1 : 0)
}

// The counts behind the guide are read again at most this often after a path change or a focus.
export const welcomeRecountIntervalMs = 5000

/** How many records an answer counts: its `total`, else the length of its list. */
export function countOf(answer: unknown): number | undefined {
  if (Array.isArray(answer)) return answer.length
  if (typeof answer !== 'object' || answer === null) return undefined
  const record = answer as Record<string, unknown>
  if (typeof record.total === 'number') return record.total
  for (const key of ['data', 'entries', 'items', 'states']) {
    const list = record[key]
    if (Array.isArray(list)) return list.length
  }
  return undefined
}
