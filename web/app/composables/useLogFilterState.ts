import { effectScope, watch } from 'vue'
import {
  parseStoredLogColumns, parseStoredLogFilters, type LogFilters,
} from '../utils/log-filter'
import { sharedState } from '../utils/shared-state'

export const logFiltersStorageKey = 'quorbital.logs.filters.v1'
export const logColumnsStorageKey = 'quorbital.logs.columns.v1'

function readStorage(key: string): string | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value)
  } catch {
    // A full or refused storage keeps the filters for this window only.
  }
}

/** The log search, conditions and visible columns, shared by the log page and the quick logs panel and kept in local storage. */
export function useLogFilterState() {
  const stored = parseStoredLogFilters(readStorage(logFiltersStorageKey))
  const search = sharedState<string>('logs-table-search', () => stored.search)
  const filters = sharedState<LogFilters>('logs-table-filters', () => stored.filters)
  const columns = sharedState<string[]>('logs-table-columns', () => parseStoredLogColumns(readStorage(logColumnsStorageKey)))

  const storing = sharedState<boolean>('logs-table-storing', () => false)
  if (!storing.value && typeof window !== 'undefined') {
    storing.value = true
    // Detached: the storage follows the shared values for the window's life, not one component's.
    effectScope(true).run(() => watch([search, filters, columns], () => {
      writeStorage(logFiltersStorageKey, JSON.stringify({ search: search.value, filters: filters.value }))
      writeStorage(logColumnsStorageKey, JSON.stringify(columns.value))
    }, { deep: true }))
  }

  function clear(): void {
    search.value = ''
    filters.value = { join: filters.value.join, conditions: [] }
  }

  return { search, filters, columns, clear }
}
