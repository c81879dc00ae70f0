import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { logColumnsStorageKey, logFiltersStorageKey, useLogFilterState } from '../../app/composables/useLogFilterState'
import {
  levelChipOf, logFilterQuery, logLevelName, logRelativeTime, matchesLogFilter, parseStoredLogColumns, parseStoredLogFilters,
  withLevelChip, type LogFilters,
} from '../../app/utils/log-filter'

const lines = [
  JSON.stringify({ level: 50, time: 1_700_000_000_000, msg: 'Database refused the connection' }),
  JSON.stringify({ level: 30, time: 1_700_000_000_000, message: 'Listening on port 5173' }),
  JSON.stringify({ level: 'error', msg: 'Text level error' }),
  '2026-12-27T04:00:00Z ERROR http plain line about the Database',
]

const only = (filters: LogFilters, search = '') => lines.filter(line => matchesLogFilter(line, search, filters))

describe('matching log lines', () => {
  it('keeps only the records whose level is the number 50, never a plain line', () => {
    expect(only({ join: 'and', conditions: [{ field: 'level', mode: 'include', match: 'is', values: ['50'] }] })).toEqual([lines[0]])
  })

  it('matches "contains" on message in msg, message and a whole plain line, ignoring case', () => {
    const filters: LogFilters = { join: 'and', conditions: [{ field: 'message', mode: 'include', match: 'contains', values: ['DATABASE'] }] }
    expect(only(filters)).toEqual([lines[0], lines[3]])
  })

  it.each([
    ['exclude inverts', { join: 'and', conditions: [{ field: 'level', mode: 'exclude', match: 'is', values: ['50'] }] }, [1, 2, 3]],
    ['or passes any condition', {
      join: 'or',
      conditions: [
        { field: 'level', mode: 'include', match: 'is', values: ['50'] },
        { field: 'level', mode: 'include', match: 'is', values: ['"error"'] },
      ],
    }, [0, 2]],
    ['and needs every condition', {
      join: 'and',
      conditions: [
        { field: 'level', mode: 'include', match: 'is', values: ['50'] },
        { field: 'level', mode: 'include', match: 'is', values: ['"error"'] },
      ],
    }, []],
    ['a condition without values is ignored', { join: 'and', conditions: [{ field: 'level', mode: 'include', match: 'is', values: [] }] }, [0, 1, 2, 3]],
  ] as Array<[string, LogFilters, number[]]>)('%s', (_name, filters, kept) => {
    expect(only(filters)).toEqual(kept.map(index => lines[index]))
  })

  it('narrows by the trimmed search text over the raw line first', () => {
    expect(only({ join: 'and', conditions: [] }, '  port 5173 ')).toEqual([lines[1]])
  })

  it('sends the service only the trimmed search and the active conditions', () => {
    const active = { field: 'level', mode: 'include', match: 'is', values: ['50'] } as const
    expect(logFilterQuery('  ', { join: 'or', conditions: [{ ...active, values: [] }] })).toEqual({})
    expect(logFilterQuery(' db ', { join: 'or', conditions: [active, { ...active, field: ' ' }] }))
      .toEqual({ search: 'db', filters: JSON.stringify({ join: 'or', conditions: [active] }) })
  })

  it('replaces the level condition by the chosen chip and reads the chip back', () => {
    const other = { field: 'module', mode: 'include', match: 'is', values: ['"http"'] } as const
    const errors = withLevelChip({ join: 'and', conditions: [other] }, 'errors')
    expect(errors.conditions).toEqual([other, { field: 'level', mode: 'include', match: 'is', values: ['50', '60', '"error"', '"fatal"'] }])
    expect(levelChipOf(errors)).toBe('errors')
    expect(levelChipOf(withLevelChip(errors, 'warnings'))).toBe('warnings')
    expect(withLevelChip(errors, 'all').conditions).toEqual([other])
  })
})

describe('stored log filters', () => {
  it('drops a condition with an unknown mode and keeps the rest', () => {
    const kept = { field: 'level', mode: 'include', match: 'is', values: ['50'] }
    const stored = JSON.stringify({ search: 'x', filters: { join: 'or', conditions: [{ ...kept, mode: 'maybe' }, kept, { ...kept, values: [1] }] } })
    expect(parseStoredLogFilters(stored)).toEqual({ search: 'x', filters: { join: 'or', conditions: [kept] } })
  })

  it('reads the older columnFilters form as "is" conditions joined by and', () => {
    const stored = JSON.stringify({ search: '', columnFilters: { level: { mode: 'exclude', values: ['30'] }, module: { mode: 'bad', values: [] } } })
    expect(parseStoredLogFilters(stored).filters).toEqual({ join: 'and', conditions: [{ field: 'level', mode: 'exclude', match: 'is', values: ['30'] }] })
  })

  it.each(['{', '[]', 'null', JSON.stringify({ filters: { join: 'xor', conditions: [] } })])('gives the defaults for %s', (text) => {
    expect(parseStoredLogFilters(text)).toEqual({ search: '', filters: { join: 'and', conditions: [] } })
  })

  it.each([['{', ['level', 'time', 'message']], ['[1]', ['level', 'time', 'message']], ['["module"]', ['module']]])('columns of %s', (text, columns) => {
    expect(parseStoredLogColumns(text)).toEqual(columns)
  })
})

describe('the shared filter state', () => {
  beforeEach(() => setActivePinia(createPinia()))
  afterEach(() => window.localStorage.clear())

  it('keeps Russian-interface conditions as tokens across a reload and filters with them', async () => {
    const state = useLogFilterState()
    state.search.value = 'база'
    state.filters.value = { join: 'and', conditions: [{ field: 'level', mode: 'exclude', match: 'contains', values: ['инфо'] }] }
    state.columns.value = ['message']
    await nextTick()
    expect(JSON.parse(window.localStorage.getItem(logColumnsStorageKey)!)).toEqual(['message'])

    setActivePinia(createPinia())
    const reloaded = useLogFilterState()
    expect(reloaded.search.value).toBe('база')
    expect(reloaded.filters.value.conditions[0]).toEqual({ field: 'level', mode: 'exclude', match: 'contains', values: ['инфо'] })
    expect(reloaded.columns.value).toEqual(['message'])
    const russianLines = [JSON.stringify({ level: 'инфо', msg: 'база готова' }), JSON.stringify({ level: 'ошибка', msg: 'база упала' })]
    expect(russianLines.filter(line => matchesLogFilter(line, reloaded.search.value, reloaded.filters.value))).toEqual([russianLines[1]])
  })

  it('gives the defaults when the stored filters are unreadable', () => {
    window.localStorage.setItem(logFiltersStorageKey, 'not json')
    const state = useLogFilterState()
    expect(state.search.value).toBe('')
    expect(state.filters.value).toEqual({ join: 'and', conditions: [] })
    expect(state.columns.value).toEqual(['level', 'time', 'message'])
  })
})

describe('cells', () => {
  it.each([[10, 'Trace'], [50, 'Error'], [60, 'Fatal'], [35, '35'], ['warning', 'Warn'], ['critical', 'Fatal'], ['notice', 'Notice']])(
    'level %s reads %s', (value, name) => expect(logLevelName(value)).toBe(name),
  )

  const words = { justNow: 'just now', ago: 'ago', fromNow: 'from now' }
  const now = Date.parse('2026-12-27T12:00:00Z')
  it.each([
    [now - 30_000, 'just now'],
    [(now - 5 * 60_000) / 1000, '5m ago'],
    [String(now - 3 * 3_600_000), '3h ago'],
    [new Date(now - 2 * 86_400_000).toISOString(), '2d ago'],
    [now + 10 * 60_000, '10m from now'],
    ['yesterday-ish', 'yesterday-ish'],
  ])('time %s reads %s', (value, text) => expect(logRelativeTime(value, now, words, 'en-US')).toBe(text))
})
