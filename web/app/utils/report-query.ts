// The state of a detailed report, kept entirely in the route query: reading it with its defaults,
// writing it back without them, and the list request it makes.

export type ReportKind = 'usage' | 'agents' | 'tools'
export type SortField = 'prompt' | 'completion' | 'total' | 'recorded'
export type GroupField = 'action' | 'traceId' | 'executionId'

export const reportKinds: ReportKind[] = ['usage', 'agents', 'tools']
export const pageSizes = [25, 50, 100] as const
const sortFields: SortField[] = ['prompt', 'completion', 'total', 'recorded']
const groupFields: GroupField[] = ['action', 'traceId', 'executionId']
export const textFilters = ['taskId', 'todoId', 'sessionId', 'intentId', 'action', 'agentType', 'provider', 'model', 'toolName', 'status'] as const
export type TextFilter = typeof textFilters[number]

export interface ReportState extends Record<TextFilter, string> {
  from: string
  to: string
  sortBy: SortField | null
  sortOrder: 'asc' | 'desc'
  groupBy: GroupField[]
  metadataColumns: string[]
  page: number
  pageSize: number
}

type QueryValue = string | null | undefined | Array<string | null>
export type RouteQuery = Record<string, QueryValue>

const firstOf = (value: QueryValue): string => {
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' ? first : ''
}
const allOf = (value: QueryValue): string[] => (Array.isArray(value) ? value : [value]).filter((item): item is string => typeof item === 'string' && item !== '')
const datePattern = /^\d{4}-\d{2}-\d{2}$/

export function readReportState(query: RouteQuery): ReportState {
  const filters = Object.fromEntries(textFilters.map(name => [name, firstOf(query[name]).trim()])) as Record<TextFilter, string>
  const page = Number(firstOf(query.page))
  const pageSize = Number(firstOf(query.pageSize))
  const sortBy = firstOf(query.sortBy)
  const date = (name: string): string => (datePattern.test(firstOf(query[name])) ? firstOf(query[name]) : '')
  return {
    ...filters,
    from: date('from'),
    to: date('to'),
    sortBy: (sortFields as string[]).includes(sortBy) ? sortBy as SortField : null,
    sortOrder: firstOf(query.sortOrder) === 'asc' ? 'asc' : 'desc',
    groupBy: [...new Set(allOf(query.groupBy).filter((value): value is GroupField => (groupFields as string[]).includes(value)))],
    metadataColumns: [...new Set(allOf(query.metadataColumn))],
    page: Number.isSafeInteger(page) && page >= 1 ? page : 1,
    pageSize: (pageSizes as readonly number[]).includes(pageSize) ? pageSize : 25,
  }
}

/** Whether a filter belongs to a kind of report. */
export function filterBelongs(name: TextFilter, kind: ReportKind): boolean {
  if (name === 'provider' || name === 'model') return kind !== 'tools'
  if (name === 'action' || name === 'agentType') return kind === 'agents'
  if (name === 'toolName') return kind === 'tools'
  if (name === 'status') return kind !== 'usage'
  return true
}

export const groupingsOf = (kind: ReportKind): GroupField[] => (kind === 'tools' ? groupFields.filter(field => field !== 'action') : groupFields)

/** The query a report writes: defaults and the fields of other kinds left out. */
export function reportQuery(state: ReportState, kind: ReportKind): Record<string, string | string[]> {
  const query: Record<string, string | string[]> = {}
  for (const name of textFilters) {
    const value = state[name].trim()
    if (value && filterBelongs(name, kind) && !(name === 'status' && value === 'all')) query[name] = value
  }
  if (state.from) query.from = state.from
  if (state.to) query.to = state.to
  if (kind === 'usage' && state.sortBy) {
    query.sortBy = state.sortBy
    if (state.sortOrder !== 'desc') query.sortOrder = state.sortOrder
  }
  const groups = state.groupBy.filter(field => groupingsOf(kind).includes(field))
  if (groups.length) query.groupBy = groups
  if (state.metadataColumns.length) query.metadataColumn = state.metadataColumns
  if (state.page !== 1) query.page = String(state.page)
  if (state.pageSize !== 25) query.pageSize = String(state.pageSize)
  return query
}

export const dateOrderError = 'The start date must be before or equal to the end date.'

/** The list request's query, or null when the dates are in the wrong order. */
export function listRequestQuery(state: ReportState, kind: ReportKind, projectId: string): Record<string, string> | null {
  if (state.from && state.to && state.from > state.to) return null
  const query: Record<string, string> = { projectId, page: String(state.page), pageSize: String(state.pageSize) }
  const sent: TextFilter[] = ['taskId', 'todoId', 'sessionId', 'intentId', 'provider', 'model', 'status']
  if (kind === 'agents') sent.push('action', 'agentType')
  if (kind === 'tools') sent.push('toolName')
  for (const name of sent) {
    const value = state[name].trim()
    if (value && filterBelongs(name, kind)) query[name] = value
  }
  if (state.from) query.from = `${state.from}T00:00:00.000Z`
  if (state.to) query.to = `${state.to}T23:59:59.999Z`
  if (kind === 'usage' && state.sortBy) {
    query.sortBy = state.sortBy
    query.sortOrder = state.sortOrder
  }
  return query
}

export function lastPage(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / pageSize))
}

/** Clicking a sortable header: ascending, then descending, then no sort; another column starts ascending. */
export function nextSort(state: ReportState, column: SortField): Pick<ReportState, 'sortBy' | 'sortOrder' | 'page'> {
  if (state.sortBy !== column) return { sortBy: column, sortOrder: 'asc', page: 1 }
  if (state.sortOrder === 'asc') return { sortBy: column, sortOrder: 'desc', page: 1 }
  return { sortBy: null, sortOrder: 'desc', page: 1 }
}

export function clearedState(state: ReportState): ReportState {
  const empty = Object.fromEntries(textFilters.map(name => [name, ''])) as Record<TextFilter, string>
  return { ...state, ...empty, from: '', to: '', sortBy: 'total', sortOrder: 'desc', page: 1 }
}
