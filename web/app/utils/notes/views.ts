import type { KindView, Note, NoteKind, NoteKindField, Translate, ViewMode } from './types'
import { isEmptyFieldValue, noteFieldsOf } from './fields'

// Views of a kind: which modes it can have, its built-in views and defaults, and what a field
// change does to its declared views.

export const viewModes: ViewMode[] = ['list', 'table', 'timeline', 'board', 'outline', 'master', 'chart']

export const viewModeIcons: Record<ViewMode, string> = {
  list: 'i-lucide-list',
  table: 'i-lucide-table',
  board: 'i-lucide-columns-3',
  timeline: 'i-lucide-activity',
  outline: 'i-lucide-list-tree',
  master: 'i-lucide-panel-left',
  chart: 'i-lucide-git-fork',
}

export function viewModeLabel(mode: ViewMode, t: Translate): string {
  return t(`notes.viewModes.${mode}`)
}

const fieldsOfType = (kind: NoteKind, ...types: string[]) => kind.fields.filter(field => types.includes(field.type))

export function parentLinkFields(kind: NoteKind): NoteKindField[] {
  return kind.fields.filter(field => field.type === 'link' && !!field.to)
}

export function linkingKinds(kind: NoteKind, kinds: NoteKind[]): NoteKind[] {
  return kinds.filter(other => other.name !== kind.name && other.fields.some(field => field.type === 'link' && field.to === kind.name))
}

export function selfLinkFields(kind: NoteKind): NoteKindField[] {
  return kind.fields.filter(field => field.type === 'link' && field.to === kind.name && !field.many)
}

function chartAvailable(kind: NoteKind, kinds: NoteKind[]): boolean {
  if (fieldsOfType(kind, 'link').length > 0) return true
  return kinds.some(other => other.name !== kind.name && other.fields.some(field => field.type === 'link' && (!field.to || field.to === kind.name)))
}

function modeAvailable(mode: ViewMode, kind: NoteKind, kinds: NoteKind[]): boolean {
  switch (mode) {
    case 'table': return kind.fields.length > 0
    case 'timeline': return fieldsOfType(kind, 'date', 'year').length > 0
    case 'board': return fieldsOfType(kind, 'choice').length > 0
    case 'outline': return parentLinkFields(kind).length > 0
    case 'chart': return chartAvailable(kind, kinds)
    default: return true
  }
}

export function viewModesFor(kind: NoteKind, kinds: NoteKind[]): ViewMode[] {
  return viewModes.filter(mode => modeAvailable(mode, kind, kinds))
}

export function viewModeBlocked(mode: ViewMode, kind: NoteKind, kinds: NoteKind[], t: Translate): string | null {
  return modeAvailable(mode, kind, kinds) ? null : t(`notes.viewBlocked.${mode}`)
}

export function viewDefaults(mode: ViewMode, kind: NoteKind): Partial<KindView> {
  switch (mode) {
    case 'timeline': return { timeField: (fieldsOfType(kind, 'year')[0] ?? fieldsOfType(kind, 'date')[0])?.key }
    case 'board': return { groupField: fieldsOfType(kind, 'choice')[0]?.key }
    case 'table': return { pageSize: 50 }
    case 'master': return { layout: 'side', pane: 'preview' }
    case 'outline': return { parentField: parentLinkFields(kind)[0]?.key }
    default: return {}
  }
}

export function builtInViews(kind: NoteKind, kinds: NoteKind[], t: Translate): KindView[] {
  return viewModesFor(kind, kinds).map(mode => ({ id: mode, name: viewModeLabel(mode, t), mode, ...viewDefaults(mode, kind) }))
}

export function viewsOfKind(kind: NoteKind, kinds: NoteKind[], t: Translate): KindView[] {
  return kind.views && kind.views.length > 0 ? kind.views : builtInViews(kind, kinds, t)
}

export function defaultKindView(kind: NoteKind, kinds: NoteKind[], t: Translate): KindView | undefined {
  const views = viewsOfKind(kind, kinds, t)
  const named = views.find(view => view.id === kind.defaultView)
  if (named) return named
  if (kind.views && kind.views.length > 0) return views[0]
  const preferred = kind.fields.length > 0 ? 'table' : 'list'
  return views.find(view => view.mode === preferred) ?? views[0]
}

export function switchViews(kind: NoteKind, kinds: NoteKind[], t: Translate): KindView[] {
  const fallback = defaultKindView(kind, kinds, t)
  return viewsOfKind(kind, kinds, t).filter(view => view.inSwitch !== false || view.id === fallback?.id)
}

export function pickView(kind: NoteKind, kinds: NoteKind[], id: string | null | undefined, t: Translate): KindView | undefined {
  return switchViews(kind, kinds, t).find(view => view.id === id) ?? defaultKindView(kind, kinds, t)
}

export function newView(mode: ViewMode, kind: NoteKind, views: KindView[], t: Translate): KindView {
  const label = viewModeLabel(mode, t)
  const taken = (id: string, name: string) => views.some(view => view.id === id || view.name.toLowerCase() === name.toLowerCase())
  let id: string = mode
  let name = label
  for (let n = 2; taken(id, name); n += 1) {
    id = `${mode}-${n}`
    name = `${label} ${n}`
  }
  return { id, name, mode, ...viewDefaults(mode, kind) }
}

const roleMembers = ['timeField', 'groupField', 'parentField', 'treeField', 'chartField', 'cover'] as const

export function cardFieldsFor(kind: NoteKind, view: KindView): NoteKind {
  const used = new Set(roleMembers.map(member => view[member]).filter(Boolean))
  let fields = kind.fields.filter(field => !used.has(field.key))
  if (view.columns && view.columns.length > 0) fields = fields.filter(field => view.columns!.includes(field.key))
  return { ...kind, fields }
}

export function tableColumnsFor(kind: NoteKind, view: KindView): NoteKindField[] {
  if (!view.columns || view.columns.length === 0) return kind.fields
  return view.columns.map(key => kind.fields.find(field => field.key === key)).filter((field): field is NoteKindField => !!field)
}

export function isSortable(view: KindView, column: string): boolean {
  return !view.sortable || view.sortable.includes(column)
}

export function isFilterable(view: KindView, column: string): boolean {
  return !!view.filterable?.includes(column)
}

export function choiceValuesOf(notes: Note[], field: NoteKindField): string[] {
  const values = new Set<string>()
  for (const note of notes) {
    const value = noteFieldsOf(note)[field.key]
    if (!isEmptyFieldValue(value)) values.add(Array.isArray(value) ? value.join(', ') : String(value))
  }
  return [...values].sort()
}

function viewUses(view: KindView, key: string): boolean {
  return roleMembers.some(member => view[member] === key) || !!view.columns?.includes(key)
}

export function viewsUsingField(kind: NoteKind, key: string): string[] {
  return (kind.views ?? []).filter(view => viewUses(view, key)).map(view => view.name)
}

export function removeFieldFromViews(kind: NoteKind, key: string): { views: KindView[], removed: string[], defaultView: string | null } {
  const removed: string[] = []
  const views: KindView[] = []
  let defaultView = kind.defaultView ?? null
  for (const view of kind.views ?? []) {
    const needs = (view.mode === 'timeline' && view.timeField === key) || (view.mode === 'board' && view.groupField === key)
      || (view.mode === 'outline' && view.parentField === key)
    if (needs) {
      removed.push(view.name)
      if (view.id === defaultView) defaultView = null
      continue
    }
    const kept: KindView = { ...view }
    for (const member of roleMembers) if (kept[member] === key) delete kept[member]
    if (kept.columns) {
      kept.columns = kept.columns.filter(column => column !== key)
      if (kept.columns.length === 0) delete kept.columns
    }
    views.push(kept)
  }
  return { views, removed, defaultView }
}

export function moveItem<T>(list: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list
  const moved = list.slice()
  const [item] = moved.splice(from, 1)
  moved.splice(to, 0, item as T)
  return moved
}

export interface KindBarEntry {
  view: KindView
  icon: string
  order: number
  drawer: boolean
}

export function kindBarViews(kind: NoteKind, kinds: NoteKind[], t: Translate): KindBarEntry[] {
  const views = viewsOfKind(kind, kinds, t)
  const fallbackId = kind.place === 'bar' && !views.some(view => view.bar) ? defaultKindView(kind, kinds, t)?.id : undefined
  return views
    .filter(view => view.bar || view.id === fallbackId || (view.mode === 'master' && view.layout === 'drawer'))
    .map(view => ({
      view,
      icon: view.bar?.icon ? `i-lucide-${view.bar.icon}` : viewModeIcons[view.mode],
      order: view.bar?.order ?? 1000,
      drawer: view.mode === 'master' && view.layout === 'drawer',
    }))
    .sort((a, b) => a.order - b.order || a.view.name.localeCompare(b.view.name))
}

export interface KindViewEntry {
  id: string
  kind: string
  view: string
  label: string
  icon: string
  drawer: boolean
  order: number
}

export function kindViewEntries(kinds: NoteKind[], t: Translate): KindViewEntry[] {
  return kinds
    .flatMap((kind) => {
      const entries = kindBarViews(kind, kinds, t)
      return entries.map(entry => ({
        id: `kind:${kind.name}|${entry.view.id}`,
        kind: kind.name,
        view: entry.view.id,
        label: entries.length > 1 ? `${kind.label} · ${entry.view.name}` : kind.label,
        icon: entry.icon,
        drawer: entry.drawer,
        order: entry.order,
      }))
    })
    .sort((a, b) => a.order - b.order || a.label.localeCompare(b.label))
}

export const noteKindHelpers = {
  viewModesFor, viewModeBlocked, viewDefaults, builtInViews, viewsOfKind, defaultKindView, switchViews, pickView, newView,
  parentLinkFields, linkingKinds, selfLinkFields, cardFieldsFor, tableColumnsFor, isSortable, isFilterable, choiceValuesOf,
  viewsUsingField, removeFieldFromViews, moveItem, kindBarViews, kindViewEntries,
}
