// Texts about a project's repository, shared by the project pages.

type Translate = (key: string, values?: Record<string, unknown>) => string

export interface RepositoryStatusLike {
  branch?: string | null
  changes?: number | null
}

export interface DetectedStack {
  label: string
  frameworks?: Array<{ label: string }>
  root?: string
}

export interface RepositoryEstimate {
  tokens: number
  costUsd: number | null
  model: { model: string, local: boolean } | null
}

/** The branch (or "detached"), then " · " and the change count when it is known. */
export function repositoryStatusLabel(status: RepositoryStatusLike, t: Translate): string {
  const branch = status.branch || t('projects.repository.detached')
  if (typeof status.changes !== 'number') return branch
  const changes = status.changes === 0 ? t('projects.repository.clean') : t('projects.repository.changed', { count: status.changes })
  return `${branch} · ${changes}`
}

/** Each stack with its frameworks in parentheses and its root, joined by ", ". */
export function stackSummary(stacks: readonly DetectedStack[], t: Translate): string {
  return stacks.map((stack) => {
    const frameworks = (stack.frameworks ?? []).map(framework => framework.label)
    const named = frameworks.length > 0 ? `${stack.label} (${frameworks.join(', ')})` : stack.label
    return stack.root ? `${named}${t('projects.repository.inRoot', { root: stack.root })}` : named
  }).join(', ')
}

/** The listed files plus the notes when both are known, else the notes; nothing for zero. */
export function changedFileCount(listed: { files?: readonly unknown[] | null, notes?: number | null }): number | undefined {
  const notes = typeof listed.notes === 'number' ? listed.notes : undefined
  const count = Array.isArray(listed.files) ? listed.files.length + (notes ?? 0) : notes
  return count ? count : undefined
}

/** A token count as "1.2M", "12K" or the number itself. */
export function tokenCountText(tokens: number): string {
  if (tokens >= 1_000_000) return `${(tokens / 1_000_000).toFixed(1)}M`
  if (tokens >= 1_000) return `${Math.round(tokens / 1_000)}K`
  return String(tokens)
}

/** What reading the repository once costs, as the introduction card says it. */
export function estimateText(estimate: RepositoryEstimate | null, t: Translate): string {
  if (!estimate) return ''
  const tokens = t('projects.intro.tokens', { tokens: tokenCountText(estimate.tokens) })
  const model = estimate.model
  if (!model) return t('projects.intro.readOnce', { tokens })
  if (model.local) return t('projects.intro.readLocal', { tokens, model: model.model })
  if (estimate.costUsd === null) return t('projects.intro.readUnknownPrice', { tokens, model: model.model })
  const cost = estimate.costUsd < 0.01 ? t('projects.intro.underCent') : t('projects.intro.about', { cost: estimate.costUsd.toFixed(2) })
  return t('projects.intro.readPriced', { tokens, cost, model: model.model })
}

export const repositoryHelpers = { repositoryStatusLabel, stackSummary, changedFileCount }
