// The agent's suggestions (the service's insights) as the Ideas place shows them.

export interface Suggestion {
  id: string
  projectId?: string
  kind?: string
  status: string
  title: string
  description?: string
  generatedAt?: string
  remindAt?: string | null
  sourceStage?: string
  sessionId?: string
}

export const suggestionListLimit = 5
export const remindDelayMs = 86_400_000

/** A suggestion read from the service, or null when it has no id. */
export function suggestionOf(entry: unknown): Suggestion | null {
  if (!entry || typeof entry !== 'object') return null
  const value = entry as Record<string, unknown>
  if (typeof value.id !== 'string') return null
  const text = (key: string) => (typeof value[key] === 'string' ? value[key] as string : undefined)
  return {
    id: value.id,
    projectId: text('projectId'),
    kind: text('kind'),
    status: text('status') ?? 'pending',
    title: text('title') ?? '',
    description: text('description') ?? text('summary'),
    generatedAt: text('generatedAt'),
    remindAt: text('remindAt') ?? null,
    sourceStage: text('sourceStage'),
    sessionId: text('sessionId'),
  }
}

/** The pending suggestions, newest first: the first five, and how many are pending in all. */
export function pendingSuggestions(list: Suggestion[]): { shown: Suggestion[], pending: number } {
  const pending = list.filter(entry => entry.status === 'pending')
    .sort((a, b) => String(b.generatedAt ?? '').localeCompare(String(a.generatedAt ?? '')))
  return { shown: pending.slice(0, suggestionListLimit), pending: pending.length }
}

export const suggestionStatusColors: Record<string, 'warning' | 'success' | 'error' | 'neutral'> = { pending: 'warning', resolved: 'success', cancelled: 'error' }
