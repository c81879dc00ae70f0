import { describe, expect, it } from 'vitest'
import { notePageKey, pageCacheKey } from '../../app/utils/page-cache'

type Route = Parameters<typeof pageCacheKey>[0]
const route = (params: Record<string, string | string[]>, key: unknown): Route =>
  ({ params, meta: { key }, path: '/v2/projects/p1/notes/n1', matched: [{ path: '/v2/projects/:id()/notes/:noteId()' }] }) as unknown as Route

describe('the note page key', () => {
  it.each([
    ['a note', { id: 'p1', noteId: 'n1' }, 'note:p1:n1'],
    ['another note of the project', { id: 'p1', noteId: 'n2' }, 'note:p1:n2'],
    ['the same note id in another project', { id: 'p2', noteId: 'n1' }, 'note:p2:n1'],
    ['a new note', { id: 'p1', noteId: 'new' }, 'note:p1:new'],
    ['a repeated parameter', { id: ['p1'], noteId: ['n1'] }, 'note:p1:n1'],
  ])('%s has a page of its own', (_name, params, key) => {
    expect(pageCacheKey(route(params, notePageKey))).toBe(key)
  })
})
