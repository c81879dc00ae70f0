import type { KindView, Translate } from './types'

// The draft of the Views tab: what keeps a view from being saved, how a view is stored, and what
// deleting a view or turning its left-bar entry on does.

export const tableColumnLimit = 6

export interface ViewsDraft {
  views: KindView[]
  defaultView: string | null
  picked: string
}

/** The sentence that keeps the view from being saved, or null. */
export function viewProblem(view: KindView, t: Translate): string | null {
  if (view.mode === 'timeline' && !view.timeField) return t('noteViews.problems.timeline')
  if (view.mode === 'board' && !view.groupField) return t('noteViews.problems.board')
  if (view.mode === 'outline' && !view.parentField) return t('noteViews.problems.outline')
  if (!view.name.trim()) return t('noteViews.problems.name')
  return null
}

/** The view as it is stored: the name trimmed, and members at their default or empty left out. */
export function cleanView(view: KindView): KindView {
  const entries = Object.entries({ ...view, name: view.name.trim() }).filter(([key, value]) => {
    if (value === undefined || value === null) return false
    if (key === 'columns') return Array.isArray(value) && value.length > 0
    if (key === 'boardWidth') return value !== 'normal'
    if (key === 'inSwitch') return value !== true
    if (key === 'hideEmpty') return value !== false
    return true
  })
  return Object.fromEntries(entries) as unknown as KindView
}

/** The draft without the view; the default moves to the first view when it was the default, and the default is picked. */
export function deleteDraftView(draft: ViewsDraft, id: string): ViewsDraft {
  if (draft.views.length <= 1) return draft
  const views = draft.views.filter(view => view.id !== id)
  if (views.length === draft.views.length) return draft
  const defaultView = draft.defaultView === id || !views.some(view => view.id === draft.defaultView) ? views[0]!.id : draft.defaultView!
  return { views, defaultView, picked: defaultView }
}

/** The order a view's new left-bar entry gets: 1 more than the largest order below 1000 among the kind's entries, 1 when none. */
export function nextBarOrder(orders: number[]): number {
  const below = orders.filter(order => order < 1000)
  return below.length ? Math.max(...below) + 1 : 1
}

/** The view's table columns with a column added or taken out, keeping `sortable`, `filterable` and `sortBy` in step. */
export function addTableColumn(view: KindView, key: string): Partial<KindView> {
  const columns = view.columns ?? []
  if (columns.includes(key) || columns.length >= tableColumnLimit) return {}
  return { columns: [...columns, key], ...(view.sortable ? { sortable: [...view.sortable, key] } : {}) }
}

export function removeTableColumn(view: KindView, key: string): Partial<KindView> {
  const without = (list?: string[]) => list?.filter(each => each !== key)
  return {
    columns: without(view.columns),
    sortable: without(view.sortable),
    filterable: without(view.filterable),
    sortBy: view.sortBy?.column === key ? undefined : view.sortBy,
  }
}

/** Turns a column's sort or filter box on or off; `sortable` starts from every shown column when it was absent. */
export function toggleTableColumn(view: KindView, member: 'sortable' | 'filterable', key: string, shown: string[]): Partial<KindView> {
  const current = view[member] ?? (member === 'sortable' ? ['title', ...shown] : [])
  return { [member]: current.includes(key) ? current.filter(each => each !== key) : [...current, key] }
}
