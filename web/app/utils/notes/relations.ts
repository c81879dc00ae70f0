import { noteFieldsOf, noteKindOf } from './fields'
import { linkLabel } from './links'
import type { Note, NoteKind, Translate, TypedLink } from './types'

// How a note relates to others through link fields and service links, and the small map drawn
// around it in the preview.

export interface RelationGroup {
  label: string
  notes: Array<{ id: string, title: string }>
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })
const byTitle = (a: { title: string }, b: { title: string }) => collator.compare(a.title, b.title)

function idsOf(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(String)
  return value === null || value === undefined || value === '' ? [] : [String(value)]
}

export function noteFieldRelations(note: Note, kinds: NoteKind[], notes: Note[], t: Translate): RelationGroup[] {
  const byId = new Map(notes.map(entry => [entry.id, entry]))
  const kindName = noteKindOf(note)
  const kind = kinds.find(entry => entry.name === kindName)
  const outgoing: RelationGroup[] = []
  for (const field of kind?.fields ?? []) {
    if (field.type !== 'link') continue
    const linked = idsOf(noteFieldsOf(note)[field.key]).map(id => byId.get(id)).filter((entry): entry is Note => !!entry)
    if (linked.length > 0) outgoing.push({ label: field.label, notes: linked.map(entry => ({ id: entry.id, title: entry.title })).sort(byTitle) })
  }
  const incoming = new Map<string, RelationGroup>()
  for (const other of notes) {
    if (other.id === note.id) continue
    const otherKind = kinds.find(entry => entry.name === noteKindOf(other))
    for (const field of otherKind?.fields ?? []) {
      if (field.type !== 'link' || (field.to && field.to !== kindName)) continue
      if (!idsOf(noteFieldsOf(other)[field.key]).includes(note.id)) continue
      const label = t('notes.relations.incoming', { kind: otherKind!.label || otherKind!.name, field: field.label })
      const group = incoming.get(label) ?? { label, notes: [] }
      group.notes.push({ id: other.id, title: other.title })
      incoming.set(label, group)
    }
  }
  const incomingGroups = [...incoming.values()].sort((a, b) => collator.compare(a.label, b.label))
  for (const group of incomingGroups) group.notes.sort(byTitle)
  return [...outgoing, ...incomingGroups]
}

export interface MapEdge {
  a: string
  b: string
  rel: string
}

/** Undirected edges between notes of the list, from link fields and from the known service links. */
export function mapEdges(notes: Note[], kinds: NoteKind[], serviceLinks: Record<string, TypedLink[]>, t: Translate): MapEdge[] {
  const known = new Set(notes.map(note => note.id))
  const seen = new Set<string>()
  const edges: MapEdge[] = []
  const add = (a: string, b: string, rel: string) => {
    if (a === b || !known.has(a) || !known.has(b)) return
    const key = JSON.stringify([...[a, b].sort(), rel])
    if (seen.has(key)) return
    seen.add(key)
    edges.push({ a, b, rel })
  }
  for (const note of notes) {
    const kind = kinds.find(entry => entry.name === noteKindOf(note))
    for (const field of kind?.fields ?? []) {
      if (field.type === 'link') for (const id of idsOf(noteFieldsOf(note)[field.key])) add(note.id, id, field.label)
    }
  }
  for (const [noteId, links] of Object.entries(serviceLinks)) {
    for (const link of links) if (link.other.type === 'note') add(noteId, link.other.id, linkLabel(link, t))
  }
  return edges
}

export interface MapNode {
  id: string
  rel: string
  y: number
  via?: string
}

export interface MapLayout {
  centre: number
  first: MapNode[]
  second: MapNode[]
  extra: number
  height: number
}

export const mapRowHeight = 30
const mapRingLimit = 12

function neighbours(id: string, edges: MapEdge[]): Array<{ id: string, rel: string }> {
  const found = new Map<string, string>()
  for (const edge of edges) {
    const other = edge.a === id ? edge.b : edge.b === id ? edge.a : null
    if (other && !found.has(other)) found.set(other, edge.rel)
  }
  return [...found].map(([other, rel]) => ({ id: other, rel }))
}

export function mapLayout(noteId: string, edges: MapEdge[], hops: 1 | 2): MapLayout {
  const ring = neighbours(noteId, edges)
  const firstDrawn = ring.slice(0, mapRingLimit)
  let extra = ring.length - firstDrawn.length
  const second: MapNode[] = []
  if (hops === 2) {
    const excluded = new Set([noteId, ...ring.map(entry => entry.id)])
    const reached: Array<{ id: string, rel: string, via: string }> = []
    for (const near of firstDrawn) {
      for (const far of neighbours(near.id, edges)) {
        if (excluded.has(far.id)) continue
        excluded.add(far.id)
        reached.push({ ...far, via: near.id })
      }
    }
    reached.slice(0, mapRingLimit).forEach((entry, index) => second.push({ ...entry, y: index * mapRowHeight }))
    extra += Math.max(0, reached.length - mapRingLimit)
  }
  const first: MapNode[] = []
  let previous = -Infinity
  let nextFree = 0
  for (const near of firstDrawn) {
    const below = second.filter(entry => entry.via === near.id)
    const wanted = below.length > 0 ? below.reduce((sum, entry) => sum + entry.y, 0) / below.length : nextFree
    const y = Math.max(wanted, previous + mapRowHeight)
    first.push({ id: near.id, rel: near.rel, y })
    previous = y
    nextFree = y + mapRowHeight
  }
  const centre = first.length > 0 ? (first[0]!.y + first[first.length - 1]!.y) / 2 : 0
  const lowest = first.length > 0 ? Math.max(...first.map(entry => entry.y)) : 0
  const height = Math.max(lowest + mapRowHeight, second.length * mapRowHeight, mapRowHeight)
  return { centre, first, second, extra, height }
}
