import type { TaskQuery } from '../../stores/tasks'

// What the board asks the service for: every page of 100 under its filters.

export const boardPageSize = 100

export interface BoardFilters {
  search: string
  status: string
  milestone: string
}

/** The first value of a query parameter that may be repeated. */
export function firstOf(value: unknown): string {
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' ? first : ''
}

/** The tasks query of the board for a project and its filters. */
export function boardQuery(projectId: string, filters: BoardFilters): TaskQuery {
  const query: TaskQuery = { projectId, page: 1, pageSize: boardPageSize }
  const search = filters.search.trim()
  if (search) query.search = filters.search.toLowerCase()
  if (filters.status && filters.status !== 'all') query.status = filters.status
  if (filters.milestone && filters.milestone !== 'all') query.milestoneId = filters.milestone
  return query
}
