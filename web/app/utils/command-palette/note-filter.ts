// A note field filter typed into the search box, as in "bugs severity >= 3": the notes of one kind
// whose field compares to a value. It round-trips through the Ideas place's route query.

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
const fieldQueryKey = /^field\.(.+)\.(lt|lte|gt|gte|eq)$/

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
export function parseNoteFieldFilter(query: string, kinds: FilterableKind[]): NoteFieldFilter | null {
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

/** The route query of the Ideas place that shows the filter. */
export function noteFilterQuery(filter: NoteFieldFilter): Record<string, string> {
  return { kind: filter.kind, [`field.${filter.field}.${filter.op}`]: filter.value }
}

/** The filter a route query carries, or null. */
export function parseNoteFilter(query: Record<string, unknown>): NoteFieldFilter | null {
  if (typeof query.kind !== 'string' || !query.kind) return null
  for (const [key, value] of Object.entries(query)) {
    const match = fieldQueryKey.exec(key)
    if (!match || typeof value !== 'string' || !operators.has(match[2]!)) continue
    return { kind: query.kind, field: match[1]!, op: match[2] as NoteFilterOperator, value }
  }
  return null
}

function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (typeof value !== 'string' || !value.trim()) return null
  const number = Number(value)
  return Number.isFinite(number) ? number : null
}

function compare<T>(left: T, right: T, op: NoteFilterOperator): boolean {
  switch (op) {
    case 'lt': return left < right
    case 'lte': return left <= right
    case 'gt': return left > right
    case 'gte': return left >= right
    case 'eq': return left === right
  }
}

function isEmpty(value: unknown): boolean {
  return value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0)
}

/** Whether a note of the filter's kind has a value of the field that compares as the filter says. */
export function notePassesFilter(note: FilterableNote, filter: NoteFieldFilter): boolean {
  if ((note.kind || note.category || 'general') !== filter.kind) return false
  const stored = note.fields?.[filter.field]
  const values = Array.isArray(stored) ? stored : [stored]
  const wanted = numberOf(filter.value)
  return values.some((value) => {
    if (isEmpty(value)) return false
    if (wanted !== null) {
      const number = numberOf(value)
      return number !== null && compare(number, wanted, filter.op)
    }
    return compare(String(value).toLowerCase(), filter.value.toLowerCase(), filter.op)
  })
}
