import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPaletteSearch } from '../../app/utils/command-palette/service-search'

const services = [{ profileId: 'a', serviceName: 'Alpha' }, { profileId: 'b', serviceName: 'Beta' }]
const answer = (title: string) => ({ projects: [], threads: [{ id: title, title }], tasks: [], knowledge: [] })

interface Pending { profileId: string, path: string, resolve: (value: unknown) => void, reject: (error: unknown) => void }

let pending: Pending[]
let reported: unknown[]
let search: ReturnType<typeof createPaletteSearch>

beforeEach(() => {
  vi.useFakeTimers()
  pending = []
  reported = []
  search = createPaletteSearch({
    services: () => services,
    request: (profileId, path) => new Promise((resolve, reject) => { pending.push({ profileId, path, resolve, reject }) }),
    report: error => reported.push(error),
  })
})
afterEach(() => { vi.useRealTimers() })

describe('searching the services from the palette', () => {
  it('asks every service 200 ms after the last change, with the text encoded', async () => {
    search.schedule('log')
    await vi.advanceTimersByTimeAsync(150)
    search.schedule('login & co')
    await vi.advanceTimersByTimeAsync(199)
    expect(pending).toEqual([])
    expect(search.searching.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(pending.map(request => [request.profileId, request.path])).toEqual([
      ['a', '/activity/search?q=login%20%26%20co'], ['b', '/activity/search?q=login%20%26%20co'],
    ])
  })

  it('names the services whose answer failed or was not valid, keeps the others\' hits, and reports only failures', async () => {
    search.schedule('x')
    await vi.advanceTimersByTimeAsync(200)
    pending[0]!.resolve(answer('hit'))
    pending[1]!.reject(Object.assign(new Error('Internal'), { status: 500 }))
    await vi.advanceTimersByTimeAsync(0)
    expect(search.results.value.map(result => [result.serviceName, result.threads.map(thread => thread.title)])).toEqual([['Alpha', ['hit']]])
    expect(search.notSearched.value).toEqual(['Beta'])
    expect(reported).toHaveLength(1)
    search.schedule('y')
    await vi.advanceTimersByTimeAsync(200)
    pending[2]!.resolve({ projects: [] })
    pending[3]!.resolve(answer('other'))
    await vi.advanceTimersByTimeAsync(0)
    expect(search.notSearched.value).toEqual(['Alpha'])
    expect(reported).toHaveLength(1)
  })

  it('drops the answers of an older search', async () => {
    search.schedule('old')
    await vi.advanceTimersByTimeAsync(200)
    search.schedule('new')
    await vi.advanceTimersByTimeAsync(200)
    pending[2]!.resolve(answer('new a'))
    pending[3]!.resolve(answer('new b'))
    await vi.advanceTimersByTimeAsync(0)
    pending[0]!.resolve(answer('old a'))
    pending[1]!.resolve(answer('old b'))
    await vi.advanceTimersByTimeAsync(0)
    expect(search.results.value.flatMap(result => result.threads.map(thread => thread.title))).toEqual(['new a', 'new b'])
    expect(search.searching.value).toBe(false)
  })

  it('clears at once when there is nothing to search, and a stop drops what runs', async () => {
    search.schedule('x')
    await vi.advanceTimersByTimeAsync(200)
    search.schedule('')
    expect(search.searching.value).toBe(false)
    pending.forEach(request => request.resolve(answer('late')))
    await vi.advanceTimersByTimeAsync(0)
    expect(search.results.value).toEqual([])
    search.schedule('y')
    search.stop()
    await vi.advanceTimersByTimeAsync(500)
    expect(pending).toHaveLength(2)
  })
})
