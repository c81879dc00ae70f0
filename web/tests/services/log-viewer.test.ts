import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { useLogFilterState } from '../../app/composables/useLogFilterState'
import { useLogViewer } from '../../app/composables/useLogViewer'
import { useReferenceService } from '../support/devservice'
import { seededLogLines, signInToReferenceService } from './support'

const service = useReferenceService()

beforeEach(async () => {
  await signInToReferenceService(service)
  await service.fixture('service-log', { lines: seededLogLines(250) })
})
afterEach(() => {
  window.localStorage.clear()
  window.sessionStorage.clear()
})

function viewer() {
  return effectScope().run(() => useLogViewer(() => 'Unable to load application logs.'))!
}

describe('the log page on the service source', () => {
  it('opens the newest file on its latest page and pages back and on', async () => {
    const logs = viewer()
    await logs.load()
    expect(logs.files.value).toHaveLength(1)
    expect(logs.page.value).toMatchObject({ offset: 200, page: 3, totalPages: 3, totalLines: 250, nextOffset: 250, hasMore: false })
    expect(logs.page.value!.lines.at(-1)).toContain('record 250')
    expect(logs.canGoOn.value).toBe(false)

    await logs.previous()
    expect(logs.page.value).toMatchObject({ offset: 100, page: 2, nextOffset: 200, hasMore: true })
    expect(logs.page.value!.lines[0]).toContain('record 101')
    await logs.previous()
    expect(logs.page.value!.offset).toBe(0)
    expect(logs.canGoBack.value).toBe(false)
    await logs.next()
    expect(logs.page.value!.offset).toBe(100)
  })

  it('lets the service filter by search and conditions when they change', async () => {
    const logs = viewer()
    await logs.load()
    const { filters, search } = useLogFilterState()
    filters.value = { join: 'and', conditions: [{ field: 'level', mode: 'include', match: 'is', values: ['50'] }] }
    await nextTick()
    await logs.filtersChanged()
    const errorRecords = seededLogLines(250).filter(line => typeof line === 'object' && line.level === 50)
    expect(logs.page.value!.totalLines).toBe(errorRecords.length)
    expect(logs.page.value!.lines.every(line => JSON.parse(line).level === 50)).toBe(true)

    search.value = 'record 25'
    await logs.filtersChanged()
    expect(logs.page.value!.lines.map(line => JSON.parse(line).msg)).toEqual(['record 25', 'record 250'])
  })

  it('shows only the latest load: an older, slower answer is dropped', async () => {
    const logs = viewer()
    await logs.load()
    await service.fixture('delay', { method: 'GET', path: '/api/v1/logs/service/content', ms: 400 })
    const slow = logs.previous()
    const fast = logs.chooseFile(logs.files.value[0]!)
    await Promise.all([slow, fast])
    expect(logs.page.value!.offset).toBe(200)
    expect(logs.busy.value).toBe(false)
  })

  it('says the desktop-only notice for interface logs in a browser and reads no file', async () => {
    const logs = viewer()
    logs.source.value = 'ui'
    await nextTick()
    expect(logs.desktopOnly.value).toBe(true)
    expect(logs.files.value).toEqual([])
    expect(logs.page.value).toBeNull()
    expect(logs.busy.value).toBe(false)
  })

  it('shows the service sentence of a failed read', async () => {
    await service.fixture('fail', { method: 'GET', path: '/api/v1/logs/service', status: 400, body: { error: 'Log store offline' } })
    const logs = viewer()
    await logs.load()
    expect(logs.error.value).toBe('Log store offline')
    expect(logs.busy.value).toBe(false)
  })
})
