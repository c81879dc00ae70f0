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
