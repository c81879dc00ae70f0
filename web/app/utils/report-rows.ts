import type { GroupField } from './report-query'

// The rows of a detailed report: grouped entries with their headings, metadata columns and the
// figures of the summary cards.

export type ReportEntry = Record<string, unknown> & { id: string, metadata?: Record<string, unknown> | null }

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : typeof value === 'number' ? String(value) : null)

export function groupValue(entry: ReportEntry, field: GroupField): string | null {
  const metadata = entry.metadata ?? {}
  if (field === 'traceId') return text(metadata.traceId)
  return text(entry[field]) ?? text(metadata[field])
}

export interface EntryGroup { key: string, parts: Array<{ field: GroupField, value: string | null }>, entries: ReportEntry[] }

/** Entries grouped by the chosen values, groups in the order they first appear. */
export function groupEntries(entries: ReportEntry[], fields: GroupField[]): EntryGroup[] {
  if (fields.length === 0) return [{ key: '', parts: [], entries }]
  const groups = new Map<string, EntryGroup>()
  for (const entry of entries) {
    const parts = fields.map(field => ({ field, value: groupValue(entry, field) }))
    const key = JSON.stringify(parts.map(part => part.value))
    const group = groups.get(key) ?? { key, parts, entries: [] }
    group.entries.push(entry)
    groups.set(key, group)
  }
  return [...groups.values()]
}

export function metadataKeys(entries: ReportEntry[], chosen: string[]): string[] {
  const keys = new Set(chosen)
  for (const entry of entries) for (const key of Object.keys(entry.metadata ?? {})) keys.add(key)
  return [...keys].sort()
}

export function metadataText(value: unknown): string {
  if (value === undefined || value === null || value === '') return '—'
  if (typeof value === 'object') return JSON.stringify(value)
  return String(value)
}

export const secondsText = (totalMs: number, count: number): string => (count > 0 ? `${(totalMs / count / 1000).toFixed(2)} s` : '—')
export const durationText = (ms: unknown): string => (typeof ms === 'number' ? `${(ms / 1000).toFixed(2)} s` : '—')
export const successRate = (success: number, total: number): string => `${(total > 0 ? (success / total) * 100 : 0).toFixed(1)}%`

export interface PickerItem { value: string, label: string }

/**
 * A picker's choices: the service's options, the shown values and the current one, without empties;
 * named as "name (id)" when a name is known; ordered by their last update when one is known, newest
 * first, then by label.
 */
export function pickerItems(values: unknown[], names: unknown, updatedAt: unknown): PickerItem[] {
  const nameOf = (names && typeof names === 'object' ? names : {}) as Record<string, unknown>
  const timeOf = (updatedAt && typeof updatedAt === 'object' ? updatedAt : {}) as Record<string, unknown>
  const time = (value: string): number => {
    const ms = typeof timeOf[value] === 'string' ? Date.parse(timeOf[value] as string) : Number.NaN
    return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms
  }
  const unique = [...new Set(values.filter((value): value is string => typeof value === 'string' && value !== ''))]
  return unique
    .map(value => ({ value, label: typeof nameOf[value] === 'string' && nameOf[value] ? `${nameOf[value]} (${value})` : value }))
    .sort((a, b) => (time(b.value) - time(a.value)) || a.label.localeCompare(b.label))
}
