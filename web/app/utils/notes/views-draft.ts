import type { KindView, NoteKind, Translate } from './types'
import { kindViewEntries, viewsOfKind } from './views'

// The draft of the Views tab: what keeps a view from being saved, how a view is stored, and what
// deleting a view or turning its left-bar entry on does.

export const tableColumnLimit = 6

/** Other kinds' views whose left-bar orders the draft changed, by kind name. */
export type OtherKindViews = Record<string, KindView[]>

export interface ViewsDraft {
  views: KindView[]
  defaultView: string | null
  picked: string
  others: OtherKindViews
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
  return { ...draft, views, defaultView, picked: defaultView }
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

/** The kinds as the draft would leave them: the edited kind with the draft's views, the others with their new orders. */
export function draftKinds(kinds: NoteKind[], kindName: string, draft: ViewsDraft): NoteKind[] {
  return kinds.map((kind) => {
    if (kind.name === kindName) return { ...kind, views: draft.views, defaultView: draft.defaultView }
    const others = draft.others[kind.name]
    return others ? { ...kind, views: others } : kind
  })
}

const withOrder = (views: KindView[], id: string, order: number) => views.map(view => (view.id === id ? { ...view, bar: { ...view.bar, order } } : view))

/**
 * Every left-bar entry gets the order of its place in `ids`, from 1: the edited kind's views in the
 * draft, another kind's views (from what the draft holds of it, else its stored or built-in views)
 * among the others. A kind whose orders stay as they were is not added to the others.
 */
export function reorderBarEntries(draft: ViewsDraft, kinds: NoteKind[], kindName: string, ids: string[], t: Translate): ViewsDraft {
  const shown = draftKinds(kinds, kindName, draft)
  const entries = new Map(kindViewEntries(shown, t).map(entry => [entry.id, entry]))
  let views = draft.views
  const others = { ...draft.others }
  ids.forEach((id, index) => {
    const entry = entries.get(id)
    const order = index + 1
    if (!entry || entry.order === order) return
    if (entry.kind === kindName) {
      views = withOrder(views, entry.view, order)
      return
    }
    const kind = shown.find(each => each.name === entry.kind)
    if (kind) others[entry.kind] = withOrder(others[entry.kind] ?? viewsOfKind(kind, kinds, t).map(copyView), entry.view, order)
  })
  return { ...draft, views, others }
}

/** A plain copy of a view, also of one held in a reactive store. */
export function copyView(view: KindView): KindView {
  return JSON.parse(JSON.stringify(view)) as KindView
}

const storedViewsKey = (kind: NoteKind) => JSON.stringify(kind.views ?? null)

/**
 * The other kinds' orders still worth sending after the stored kinds changed: a kind that is gone,
 * or whose stored views changed (because they were just saved, or changed elsewhere), is dropped;
 * the orders of kinds not sent yet are kept.
 */
export function keptOtherViews(others: OtherKindViews, before: NoteKind[], after: NoteKind[]): OtherKindViews {
  const previous = new Map(before.map(kind => [kind.name, storedViewsKey(kind)]))
  const current = new Map(after.map(kind => [kind.name, storedViewsKey(kind)]))
  return Object.fromEntries(Object.entries(others).filter(([name]) => current.has(name) && current.get(name) === previous.get(name)))
}

/** What "Save views" sends: the edited kind's cleaned views and default, then each other kind's cleaned views. */
export function draftChanges(draft: ViewsDraft) {
  return {
    views: draft.views.map(cleanView),
    defaultView: draft.defaultView,
    others: Object.entries(draft.others).map(([kind, views]) => ({ kind, views: views.map(cleanView) })),
  }
}

export type ViewsChanges = ReturnType<typeof draftChanges>

/** Sends the changes: the edited kind first, then the other kinds one after the other; stops at the first failure. */
export async function sendViewsChanges(
  update: (kind: string, changes: { views: KindView[], defaultView?: string | null }) => Promise<unknown>,
  kindName: string,
  changes: ViewsChanges,
): Promise<void> {
  await update(kindName, { views: changes.views, defaultView: changes.defaultView })
  for (const other of changes.others) await update(other.kind, { views: other.views })
}
