import { noteFieldsOf, noteKindOf } from './fields'
import type { Note, NoteKind, Translate } from './types'

// The relations chart of a kind: its notes on the left, the notes they link to (or that link to
// them from other kinds) on the right, and an edge per link.

export interface ChartEdge {
  from: string
  to: string
  label: string
}

export interface ChartGraph {
  left: Note[]
  right: Note[]
  edges: ChartEdge[]
}

const titleOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })
export const chartRowHeight = 32

const valuesOf = (note: Note, key: string): unknown[] => {
  const value = noteFieldsOf(note)[key]
  return Array.isArray(value) ? value : value === null || value === undefined ? [] : [value]
}

/** The chart of the notes of a kind: with `chartField` only that link field of the kind is drawn; identical edges count once. */
export function chartGraph(kind: NoteKind, kinds: NoteKind[], chartField: string | undefined, notes: Note[], allNotes: Note[], t: Translate): ChartGraph {
  const left = [...notes].sort((a, b) => titleOrder.compare(a.title, b.title))
  const byId = new Map(allNotes.map(note => [note.id, note]))
  const listed = new Set(left.map(note => note.id))
  const edges = new Map<string, ChartEdge>()
  const add = (edge: ChartEdge) => edges.set(JSON.stringify([edge.from, edge.to, edge.label]), edge)
  const ownLinks = kind.fields.filter(field => field.type === 'link' && (!chartField || field.key === chartField))
  for (const note of left) {
    for (const field of ownLinks) {
      for (const value of valuesOf(note, field.key)) {
        if (typeof value === 'string' && byId.has(value)) add({ from: note.id, to: value, label: field.label })
      }
    }
  }
  const linking = kinds.filter(other => other.name !== kind.name)
    .map(other => ({ other, fields: other.fields.filter(field => field.type === 'link' && (!field.to || field.to === kind.name)) }))
    .filter(entry => entry.fields.length > 0)
  for (const { other, fields } of linking) {
    for (const note of allNotes) {
      if (noteKindOf(note) !== other.name) continue
      for (const field of fields) {
        for (const value of valuesOf(note, field.key)) {
          if (typeof value === 'string' && listed.has(value)) add({ from: value, to: note.id, label: t('noteViews.chart.inKind', { kind: other.label, field: field.label }) })
        }
      }
    }
  }
  const kindLabel = (note: Note) => kinds.find(each => each.name === noteKindOf(note))?.label ?? noteKindOf(note)
  const right = [...new Set([...edges.values()].map(edge => edge.to))].map(id => byId.get(id)!)
    .sort((a, b) => titleOrder.compare(kindLabel(a), kindLabel(b)) || titleOrder.compare(a.title, b.title))
  return { left, right, edges: [...edges.values()] }
}

/** The rows and edges a click on a row highlights: the row, the rows it is linked to, and their edges. */
export function chartHighlight(edges: ChartEdge[], side: 'left' | 'right', id: string): { left: Set<string>, right: Set<string>, edges: Set<number> } {
  const left = new Set<string>()
  const right = new Set<string>()
  const picked = new Set<number>()
  edges.forEach((edge, index) => {
    if ((side === 'left' ? edge.from : edge.to) !== id) return
    left.add(edge.from)
    right.add(edge.to)
    picked.add(index)
  })
  if (side === 'left') left.add(id)
  else right.add(id)
  return { left, right, edges: picked }
}

/** The curve of an edge from the centre of its left row to the centre of its right row, control points half way across. */
export function edgePath(fromIndex: number, toIndex: number, width: number): string {
  const y1 = fromIndex * chartRowHeight + chartRowHeight / 2
  const y2 = toIndex * chartRowHeight + chartRowHeight / 2
  const middle = width / 2
  return `M 0 ${y1} C ${middle} ${y1}, ${middle} ${y2}, ${width} ${y2}`
}
