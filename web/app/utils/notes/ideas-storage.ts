import type { NoteSort } from './note-list'

// What the Ideas place keeps in the browser per project: the saved views and the last visit.

export interface IdeasSavedView {
  id: string
  name: string
  scope: string
  groupBy: 'kind' | 'theme'
  sort: NoteSort
}

export const savedViewsKey = (projectId: string) => `ideas.views.${projectId}`
export const lastVisitKey = (projectId: string) => `ideas.visit.${projectId}`

function isSavedView(entry: unknown): entry is IdeasSavedView {
  if (!entry || typeof entry !== 'object') return false
  const view = entry as Record<string, unknown>
  return typeof view.id === 'string' && typeof view.name === 'string' && view.name.trim() !== '' && typeof view.scope === 'string'
    && (view.groupBy === 'kind' || view.groupBy === 'theme') && (view.sort === 'newest' || view.sort === 'title')
}

/** The saved views of the stored text; malformed entries are left out, and an unreadable text is no view. */
export function parseSavedViews(text: string | null): IdeasSavedView[] {
  if (!text) return []
  try {
    const list: unknown = JSON.parse(text)
    return Array.isArray(list) ? list.filter(isSavedView).map(({ id, name, scope, groupBy, sort }) => ({ id, name, scope, groupBy, sort })) : []
  } catch {
    return []
  }
}

/** The time of the last visit, or null when none is stored or it does not read as a date. */
export function parseLastVisit(text: string | null): string | null {
  return text && !Number.isNaN(Date.parse(text)) ? text : null
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

export function readSavedViews(projectId: string): IdeasSavedView[] {
  return parseSavedViews(storage()?.getItem(savedViewsKey(projectId)) ?? null)
}

export function storeSavedViews(projectId: string, views: IdeasSavedView[]): void {
  storage()?.setItem(savedViewsKey(projectId), JSON.stringify(views))
}

/** Reads the last visit and stores now as the new one. */
export function takeLastVisit(projectId: string, now: Date): string | null {
  const store = storage()
  const last = parseLastVisit(store?.getItem(lastVisitKey(projectId)) ?? null)
  store?.setItem(lastVisitKey(projectId), now.toISOString())
  return last
}

export type IdeasScope = { kind: 'all' | 'check' | 'new' | 'archived' } | { kind: 'kind', name: string } | { kind: 'theme', id: string }

/** The scope a key names; an unknown key means all notes. */
export function scopeOf(key: string | null | undefined): IdeasScope {
  if (key === 'check' || key === 'new' || key === 'archived' || key === 'all') return { kind: key }
  if (key?.startsWith('k:') && key.length > 2) return { kind: 'kind', name: key.slice(2) }
  if (key?.startsWith('t:') && key.length > 2) return { kind: 'theme', id: key.slice(2) }
  return { kind: 'all' }
}
