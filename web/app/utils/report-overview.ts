import type { ReportEntry } from './report-rows'

// The rankings of the reports overview.

export function topTasks(perTask: unknown, count = 5): Array<{ taskId: string, totalTokens: number }> {
  if (!perTask || typeof perTask !== 'object') return []
  return Object.entries(perTask as Record<string, unknown>)
    .filter(([taskId]) => taskId !== 'unassigned')
    .map(([taskId, value]) => ({ taskId, totalTokens: Number((value as { totalTokens?: unknown } | null)?.totalTokens) || 0 }))
    .sort((a, b) => b.totalTokens - a.totalTokens)
    .slice(0, count)
}

const textOf = (value: unknown): string | null => (typeof value === 'string' && value.trim() ? value : null)

export function executionLabel(entry: ReportEntry): string {
  const task = textOf(entry.taskId)
  const what = textOf(entry.action) ?? textOf(entry.agentType)
  if (task) return what ? `${task} · ${what}` : task
  return what ?? 'Agent execution'
}

export function longestExecutions(entries: ReportEntry[], count = 5): ReportEntry[] {
  return entries.filter(entry => typeof entry.executionTimeMs === 'number')
    .sort((a, b) => (b.executionTimeMs as number) - (a.executionTimeMs as number))
    .slice(0, count)
}

export interface ErrorLine { id: string, source: string, taskId: string | null, createdAt: string, error: string }

export function latestErrors(agents: ReportEntry[], tools: ReportEntry[], count = 8): ErrorLine[] {
  const line = (entry: ReportEntry, source: string): ErrorLine | null => {
    const error = textOf(entry.error)
    return error ? { id: entry.id, source, taskId: textOf(entry.taskId), createdAt: String(entry.createdAt ?? ''), error } : null
  }
  return [
    ...agents.map(entry => line(entry, textOf(entry.action) ?? textOf(entry.agentType) ?? 'Agent')),
    ...tools.map(entry => line(entry, textOf(entry.toolName) ?? 'Tool')),
  ].filter((entry): entry is ErrorLine => !!entry)
    .sort((a, b) => (Date.parse(b.createdAt) || 0) - (Date.parse(a.createdAt) || 0))
    .slice(0, count)
}

export interface WindowMeasurement { callId: string, taskId: string | null, model: string | null, timestamp: string, usageRatio: number }

export function highestPressure(list: unknown, count = 5): WindowMeasurement[] {
  if (!Array.isArray(list)) return []
  return list.filter((item): item is WindowMeasurement => !!item && typeof item === 'object' && typeof (item as WindowMeasurement).usageRatio === 'number')
    .sort((a, b) => b.usageRatio - a.usageRatio)
    .slice(0, count)
}
