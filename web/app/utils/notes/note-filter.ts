import { compareFieldValues } from './fields'

// A note field filter typed into the search box, as in "bugs severity >= 3": the notes of one kind
// whose field compares to a value. The Ideas place carries it in its route query as {kind, field,
// op, value}; the service is asked for the matching notes with one "field.{key}.{op}" member.

export type NoteFilterOperator = 'lt' | 'lte' | 'gt' | 'gte' | 'eq'

export interface NoteFieldFilter {
  kind: string
  field: string
  op: NoteFilterOperator
  value: string
}

export interface FilterableKind {
  name: string
  label: string
  fields: Array<{ key: string, label: string }>
}

export interface FilterableNote {
  kind?: string
  category?: string
  fields?: Record<string, unknown>
}

const operatorOfSign: Record<string, NoteFilterOperator> = { '<': 'lt', '<=': 'lte', '>': 'gt', '>=': 'gte', '=': 'eq', ':': 'eq' }
const operatorWords: Record<NoteFilterOperator, string> = { lt: 'under', lte: 'at most', gt: 'over', gte: 'at least', eq: 'equal to' }
const operators = new Set<string>(Object.keys(operatorWords))

function normalName(name: string): string {
  return name.toLowerCase().replace(/[_-]+/g, ' ').replace(/\s+/g, ' ').trim()
}

/** Whether a typed name names `name`, also in its plural ("s", "es", "y" turned into "ies"). */
export function namesMatch(typed: string, name: string): boolean {
  const said = normalName(typed)
  const known = normalName(name)
  if (!said || !known) return false
  if (said === known || said === `${known}s` || said === `${known}es`) return true
  return known.endsWith('y') && said === `${known.slice(0, -1)}ies`
}

/** The filter a query describes for one project's kinds, or null when it is not one. */
export function parseNoteFilter(query: string, kinds: FilterableKind[]): NoteFieldFilter | null {
  const match = /^(.+?)\s*(<=|>=|<|>|=|:)\s*(.*)$/.exec(query.trim())
  if (!match) return null
  const words = match[1]!.trim().split(/\s+/)
  const value = match[3]!.trim()
  if (words.length < 2 || !value) return null
  for (let split = 1; split < words.length; split += 1) {
    const kindPart = words.slice(0, split).join(' ')
    const fieldPart = words.slice(split).join(' ')
    for (const kind of kinds) {
      if (!namesMatch(kindPart, kind.name) && !namesMatch(kindPart, kind.label)) continue
      const field = kind.fields.find(candidate => namesMatch(fieldPart, candidate.key) || namesMatch(fieldPart, candidate.label))
      if (field) return { kind: kind.name, field: field.key, op: operatorOfSign[match[2]!]!, value }
    }
  }
  return null
}

/** "{kinds} with {field} {operator} {value}", e.g. "Bugs with severity at least 3". */
export function describeNoteFilter(filter: NoteFieldFilter, kinds: FilterableKind[]): string {
  const kind = kinds.find(candidate => candidate.name === filter.kind)
  const label = kind?.label ?? filter.kind
  const plural = label.endsWith('s') ? label : `${label}s`
  const field = (kind?.fields.find(candidate => candidate.key === filter.field)?.label ?? filter.field).toLowerCase()
  return `${plural} with ${field} ${operatorWords[filter.op]} ${filter.value}`
}

/** The service query that asks GET /knowledge for the notes passing the filter. */
export function noteFilterQuery(filter: NoteFieldFilter): Record<string, string> {
  return { kind: filter.kind, [`field.${filter.field}.${filter.op}`]: filter.value }
}

/** The route query of the Ideas place that shows the filter. */
export function noteFilterRouteQuery(filter: NoteFieldFilter): Record<string, string> {
  return { kind: filter.kind, field: filter.field, op: filter.op, value: filter.value }
}

/** The filter a route query carries: `kind`, `field`, `op` and `value` all non-empty texts and `op` a known one; else null. */
export function readNoteFilter(query: Record<string, unknown>): NoteFieldFilter | null {
  const { kind, field, op, value } = query
  if (![kind, field, op, value].every(member => typeof member === 'string' && member !== '')) return null
  if (!operators.has(op as string)) return null
  return { kind: kind as string, field: field as string, op: op as NoteFilterOperator, value: value as string }
}

function passes(order: number, op: NoteFilterOperator): boolean {
  switch (op) {
    case 'lt': return order < 0
    case 'lte': return order <= 0
    case 'gt': return order > 0
    case 'gte': return order >= 0
    case 'eq': return order === 0
  }
}

const isEmpty = (value: unknown) => value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0)

/**
 * Whether a note of the filter's kind has a value of the field (one element of a list is enough)
 * that compares as the filter says: a number as a number when the value reads as one, otherwise in
 * text order; an empty element never matches. The reference service compares the same way.
 */
export function noteMatchesFilter(note: FilterableNote, filter: NoteFieldFilter): boolean {
  if ((note.kind || note.category || 'general') !== filter.kind) return false
  const stored = note.fields?.[filter.field]
  const elements = Array.isArray(stored) ? stored : [stored]
  const wanted = filter.value.trim() === '' ? Number.NaN : Number(filter.value)
  return elements.some((element) => {
    if (isEmpty(element)) return false
    const order = typeof element === 'number' && Number.isFinite(wanted) ? element - wanted : compareFieldValues(String(element), filter.value, 1)
    return passes(order, filter.op)
  })
}
