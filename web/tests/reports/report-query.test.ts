import { describe, expect, it } from 'vitest'
import { clearedState, lastPage, listRequestQuery, nextSort, readReportState, reportQuery, type ReportKind } from '../../app/utils/report-query'

describe('reading the report state', () => {
  it.each([
    [{ pageSize: '30' }, 1, 25], [{ page: '0' }, 1, 25], [{ page: '-2', pageSize: '50' }, 1, 50], [{ page: '3.5', pageSize: '100' }, 1, 100],
    [{ page: '7', pageSize: 'x' }, 7, 25],
  ])('%j reads page %d of %d', (query, page, pageSize) => {
    const state = readReportState(query)
    expect([state.page, state.pageSize]).toEqual([page, pageSize])
  })

  it('keeps known groupings and repeated metadata columns', () => {
    const state = readReportState({ groupBy: ['traceId', 'colour', 'traceId'], metadataColumn: ['phase', 'owner'], sortBy: 'cost', sortOrder: 'up' })
    expect([state.groupBy, state.metadataColumns, state.sortBy, state.sortOrder]).toEqual([['traceId'], ['phase', 'owner'], null, 'desc'])
  })
})

describe('writing the report query', () => {
  const full = readReportState({
    taskId: ' t1 ', provider: 'openai', model: 'gpt', action: 'plan', agentType: 'coder', toolName: 'read_file', status: 'failed',
    sortBy: 'total', sortOrder: 'asc', groupBy: ['action', 'traceId'], page: '1', pageSize: '25',
  })
  it.each<[ReportKind, Record<string, string | string[]>]>([
    ['usage', { taskId: 't1', provider: 'openai', model: 'gpt', sortBy: 'total', sortOrder: 'asc', groupBy: ['action', 'traceId'] }],
    ['agents', { taskId: 't1', provider: 'openai', model: 'gpt', action: 'plan', agentType: 'coder', status: 'failed', groupBy: ['action', 'traceId'] }],
    ['tools', { taskId: 't1', toolName: 'read_file', status: 'failed', groupBy: ['traceId'] }],
  ])('omits defaults and fields of other kinds for %s', (kind, query) => {
    expect(reportQuery(full, kind)).toEqual(query)
  })

  it('keeps a page and size that are not the defaults', () => {
    expect(reportQuery(readReportState({ page: '3', pageSize: '50', sortOrder: 'desc' }), 'usage')).toEqual({ page: '3', pageSize: '50' })
  })
})

describe('the list request', () => {
  it('sends dates as whole days and the failed status of agents', () => {
    const state = readReportState({ from: '2026-12-01', to: '2026-12-02', status: 'failed', toolName: 'x' })
    expect(listRequestQuery(state, 'agents', 'p')).toEqual({
      projectId: 'p', page: '1', pageSize: '25', status: 'failed', from: '2026-12-01T00:00:00.000Z', to: '2026-12-02T23:59:59.999Z',
    })
  })

  it('sends nothing when the start is after the end', () => {
    expect(listRequestQuery(readReportState({ from: '2026-12-03', to: '2026-12-02' }), 'usage', 'p')).toBeNull()
  })

  it.each([[40, 25, 2], [0, 25, 1], [100, 100, 1], [101, 50, 3]])('%d records at %d per page end on page %d', (total, size, page) => {
    expect(lastPage(total, size)).toBe(page)
  })
})

describe('sorting and clearing', () => {
  it.each([
    [{}, 'total', { sortBy: 'total', sortOrder: 'asc', page: 1 }],
    [{ sortBy: 'total', sortOrder: 'asc' }, 'total', { sortBy: 'total', sortOrder: 'desc', page: 1 }],
    [{ sortBy: 'total', sortOrder: 'desc' }, 'total', { sortBy: null, sortOrder: 'desc', page: 1 }],
    [{ sortBy: 'total', sortOrder: 'desc', page: '4' }, 'prompt', { sortBy: 'prompt', sortOrder: 'asc', page: 1 }],
  ] as const)('from %j a click on %s gives %j', (query, column, sort) => {
    expect(nextSort(readReportState(query), column)).toEqual(sort)
  })

  it('clears every filter and date and sorts by total', () => {
    const cleared = clearedState(readReportState({ taskId: 't', from: '2026-01-01', page: '5', groupBy: 'traceId' }))
    expect(reportQuery(cleared, 'usage')).toEqual({ sortBy: 'total', groupBy: ['traceId'] })
  })
})

describe('report rows', async () => {
  const { groupEntries, metadataText, secondsText, successRate } = await import('../../app/utils/report-rows')
  const entries = [
    { id: '1', action: 'plan', metadata: { traceId: 't1' } },
    { id: '2', metadata: { action: 'review', traceId: 't2' } },
    { id: '3', action: 'plan', metadata: { traceId: 't1' } },
    { id: '4', metadata: {} },
  ]
  it('groups by action and trace in order of first appearance, missing values unassigned', () => {
    const groups = groupEntries(entries, ['action', 'traceId'])
    expect(groups.map(group => [group.parts.map(part => part.value), group.entries.map(entry => entry.id)])).toEqual([
      [['plan', 't1'], ['1', '3']], [['review', 't2'], ['2']], [[null, null], ['4']],
    ])
  })

  it.each([[undefined, '—'], ['', '—'], [{ a: 1 }, '{"a":1}'], [3, '3']])('metadata %j reads %s', (value, shown) => {
    expect(metadataText(value)).toBe(shown)
  })

  it('averages seconds and rates', () => {
    expect([secondsText(3000, 2), secondsText(0, 0), successRate(2, 3), successRate(0, 0)]).toEqual(['1.50 s', '—', '66.7%', '0.0%'])
  })
})

describe('picker choices', async () => {
  const { pickerItems } = await import('../../app/utils/report-rows')
  it('names known tasks, orders them by last update then label, and drops empties and repeats', () => {
    const items = pickerItems(['t1', 't2', '', null, 't3', 't1', 'b', 'a'], { t1: 'Login', t2: 'Search' }, { t1: '2026-12-01T00:00:00Z', t2: '2026-12-05T00:00:00Z' })
    expect(items).toEqual([
      { value: 't2', label: 'Search (t2)' }, { value: 't1', label: 'Login (t1)' }, { value: 'a', label: 'a' }, { value: 'b', label: 'b' }, { value: 't3', label: 't3' },
    ])
  })
})
