// Log lines as records, the search and field conditions that narrow them, and how the filter state
// is stored and sent to the service.

export type LogJoin = 'and' | 'or'
export type LogConditionMode = 'include' | 'exclude'
export type LogConditionMatch = 'is' | 'contains'

export interface LogCondition {
  field: string
  mode: LogConditionMode
  match: LogConditionMatch
  values: string[]
}

export interface LogFilters {
  join: LogJoin
  conditions: LogCondition[]
}

export interface StoredLogFilters {
  search: string
  filters: LogFilters
}

/** A page of log lines, as the service and the native log reader answer it. */
export interface LogPage {
  file: string
  offset: number
  limit: number
  page: number
  sizeBytes: number
  totalLines: number
  totalPages: number
  lines: string[]
  nextOffset: number
  hasMore: boolean
}

export type LogRecord = Record<string, unknown>

export const defaultLogColumns: readonly string[] = ['level', 'time', 'message']

export function emptyLogFilters(): LogFilters {
  return { join: 'and', conditions: [] }
}

/** The line as a record: its JSON object, else {message: the line}. */
export function logRecordOf(line: string): LogRecord {
  try {
    const parsed: unknown = JSON.parse(line)
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) return parsed as LogRecord
  } catch {
    // A plain text line.
  }
  return { message: line }
}

/** A field's value in a record; `message` reads `msg`, then `message`, then the raw line. */
export function logFieldValue(record: LogRecord, field: string, line: string): unknown {
  if (field !== 'message') return record[field]
  return record.msg ?? record.message ?? line
}

/** The JSON text of a value: "undefined" when missing, its plain text when it has no JSON form. */
export function logValueToken(value: unknown): string {
  if (value === undefined) return 'undefined'
  try {
    const text = JSON.stringify(value)
    return text === undefined ? String(value) : text
  } catch {
    return String(value)
  }
}

export function isActiveCondition(condition: LogCondition): boolean {
  return condition.field.trim() !== '' && condition.values.length > 0
}

export function activeConditions(filters: LogFilters): LogCondition[] {
  return filters.conditions.filter(isActiveCondition)
}

function conditionText(value: unknown): string {
  if (value === undefined) return ''
  return typeof value === 'string' ? value : logValueToken(value)
}

function conditionHolds(condition: LogCondition, record: LogRecord, line: string): boolean {
  const value = logFieldValue(record, condition.field, line)
  const held = condition.match === 'contains'
    ? condition.values.some(wanted => conditionText(value).toLowerCase().includes(wanted.toLowerCase()))
    : condition.values.includes(logValueToken(value))
  return condition.mode === 'exclude' ? !held : held
}

/** Whether a raw line passes the search text and the active conditions. */
export function matchesLogFilter(line: string, search: string, filters: LogFilters): boolean {
  const needle = search.trim().toLowerCase()
  if (needle && !line.toLowerCase().includes(needle)) return false
  const conditions = activeConditions(filters)
  if (conditions.length === 0) return true
  const record = logRecordOf(line)
  return filters.join === 'or'
    ? conditions.some(condition => conditionHolds(condition, record, line))
    : conditions.every(condition => conditionHolds(condition, record, line))
}

/** The query parameters that let the service filter a page: `search` and `filters`, each only when set. */
export function logFilterQuery(search: string, filters: LogFilters): Record<string, string> {
  const query: Record<string, string> = {}
  const trimmed = search.trim()
  if (trimmed) query.search = trimmed
  const conditions = activeConditions(filters)
  if (conditions.length > 0) query.filters = JSON.stringify({ join: filters.join, conditions })
  return query
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function conditionOf(value: unknown): LogCondition | null {
  if (!isRecord(value)) return null
  const { field, mode, match, values } = value
  if (typeof field !== 'string') return null
  if (mode !== 'include' && mode !== 'exclude') return null
  if (match !== 'is' && match !== 'contains') return null
  if (!Array.isArray(values) || !values.every(entry => typeof entry === 'string')) return null
  return { field, mode, match, values: [...values] }
}

// The older stored form: {columnFilters: {field: {mode, values}}}.
function filtersOfColumnFilters(columnFilters: Record<string, unknown>): LogFilters {
  const conditions = Object.entries(columnFilters)
    .map(([field, entry]) => conditionOf(isRecord(entry) ? { field, mode: entry.mode, match: 'is', values: entry.values } : null))
    .filter((condition): condition is LogCondition => condition !== null)
  return { join: 'and', conditions }
}

/** The stored search and filters; anything unreadable gives the defaults, malformed conditions are dropped. */
export function parseStoredLogFilters(text: string | null): StoredLogFilters {
  const empty = { search: '', filters: emptyLogFilters() }
  if (!text) return empty
  let stored: unknown
  try {
    stored = JSON.parse(text)
  } catch {
    return empty
  }
  if (!isRecord(stored)) return empty
  const search = typeof stored.search === 'string' ? stored.search : ''
  const { filters, columnFilters } = stored
  if (isRecord(filters) && (filters.join === 'and' || filters.join === 'or') && Array.isArray(filters.conditions)) {
    const conditions = filters.conditions.map(conditionOf).filter((condition): condition is LogCondition => condition !== null)
    return { search, filters: { join: filters.join, conditions } }
  }
  if (isRecord(columnFilters)) return { search, filters: filtersOfColumnFilters(columnFilters) }
  return empty
}

/** The stored visible columns; anything but a list of texts gives the defaults. */
export function parseStoredLogColumns(text: string | null): string[] {
  if (!text) return [...defaultLogColumns]
  try {
    const stored: unknown = JSON.parse(text)
    if (Array.isArray(stored) && stored.every(entry => typeof entry === 'string')) return [...stored]
  } catch {
    // Unreadable: the defaults.
  }
  return [...defaultLogColumns]
}

const numericLevels: Record<number, string> = { 10: 'Trace', 20: 'Debug', 30: 'Info', 40: 'Warn', 50: 'Error', 60: 'Fatal' }

/** A level's name: pino numbers by name, warning as Warn, critical as Fatal, else a capital first letter. */
export function logLevelName(value: unknown): string {
  if (typeof value === 'number') return numericLevels[value] ?? String(value)
  const text = String(value)
  const lower = text.toLowerCase()
  if (lower === 'warning') return 'Warn'
  if (lower === 'critical') return 'Fatal'
  return text.charAt(0).toUpperCase() + text.slice(1)
}

export type LogLevelColor = 'neutral' | 'info' | 'warning' | 'error' | 'default'

export function logLevelColor(value: unknown): LogLevelColor {
  const name = logLevelName(value).toLowerCase()
  if (name === 'trace' || name === 'debug') return 'neutral'
  if (name === 'info' || name === 'notice') return 'info'
  if (name === 'warn') return 'warning'
  if (name === 'error' || name === 'fatal' || name === 'danger') return 'error'
  return 'default'
}

/** A log time as milliseconds: numbers below 10^12 are seconds; NaN when it cannot be read. */
export function logTimeMs(value: unknown): number {
  const numeric = typeof value === 'number' ? value : typeof value === 'string' && /^\d+(\.\d+)?$/.test(value.trim()) ? Number(value) : null
  if (numeric !== null) return numeric < 1_000_000_000_000 ? numeric * 1000 : numeric
  return typeof value === 'string' ? Date.parse(value) : Number.NaN
}

export interface RelativeTimeWords {
  justNow: string
  ago: string
  fromNow: string
}

// Formatters are costly to create and a page formats every row: one per locale and style.
const dateFormats = new Map<string, Intl.DateTimeFormat>()

/** A date in the locale's medium date and short time, or its full date and time with `full`. */
export function formatLogDate(at: number, locale: string, full = false): string {
  const key = `${locale}|${full}`
  let format = dateFormats.get(key)
  if (!format) {
    format = new Intl.DateTimeFormat(locale, full ? { dateStyle: 'full', timeStyle: 'medium' } : { dateStyle: 'medium', timeStyle: 'short' })
    dateFormats.set(key, format)
  }
  return format.format(at)
}

/** The short relative form of a log time; the value itself when it cannot be read. */
export function logRelativeTime(value: unknown, now: number, words: RelativeTimeWords, locale: string): string {
  const at = logTimeMs(value)
  if (!Number.isFinite(at)) return String(value)
  const seconds = Math.round((now - at) / 1000)
  const distance = Math.abs(seconds)
  const suffix = seconds >= 0 ? words.ago : words.fromNow
  if (distance < 60) return words.justNow
  if (distance < 3600) return `${Math.floor(distance / 60)}m ${suffix}`
  if (distance < 86_400) return `${Math.floor(distance / 3600)}h ${suffix}`
  if (distance < 604_800) return `${Math.floor(distance / 86_400)}d ${suffix}`
  return formatLogDate(at, locale)
}

/** The column label of a field: "Message" for message (translated by the caller), else a capital first letter. */
export function logColumnLabel(key: string): string {
  return key.charAt(0).toUpperCase() + key.slice(1)
}

/** Columns in order of discovery: the defaults, every condition's field, then every record member. */
export function logColumnsOf(records: readonly LogRecord[], filters: LogFilters): string[] {
  const seen = new Set<string>(defaultLogColumns)
  for (const condition of filters.conditions) if (condition.field) seen.add(condition.field)
  for (const record of records) for (const key of Object.keys(record)) seen.add(key === 'msg' ? 'message' : key)
  return [...seen]
}

/** The values of the level chips of the quick logs panel. */
export const levelChipValues = {
  all: null,
  warnings: ['40', '50', '60', '"warn"', '"warning"', '"error"', '"fatal"'],
  errors: ['50', '60', '"error"', '"fatal"'],
} as const

export type LevelChip = keyof typeof levelChipValues

/** The filters with the include-condition on `level` replaced by the chip's (or removed for all levels). */
export function withLevelChip(filters: LogFilters, chip: LevelChip): LogFilters {
  const others = filters.conditions.filter(condition => !(condition.field === 'level' && condition.mode === 'include'))
  const values = levelChipValues[chip]
  if (!values) return { join: filters.join, conditions: others }
  return { join: filters.join, conditions: [...others, { field: 'level', mode: 'include', match: 'is', values: [...values] }] }
}

/** The chip the filters' include-condition on `level` matches, else `all`. */
export function levelChipOf(filters: LogFilters): LevelChip {
  const condition = filters.conditions.find(entry => entry.field === 'level' && entry.mode === 'include')
  if (!condition) return 'all'
  const same = (values: readonly string[]) => values.length === condition.values.length && values.every(value => condition.values.includes(value))
  if (same(levelChipValues.errors)) return 'errors'
  if (same(levelChipValues.warnings)) return 'warnings'
  return 'all'
}
