import { describe, expect, it } from 'vitest'
import { decideLinkClick } from '../app/utils/external-links'
import { livePathFromPayload } from '../app/utils/menu-reactions'
import { pageCacheKey } from '../app/utils/page-cache'
import { projectIdFromPath } from '../app/utils/project-context'

const page = 'quorbital://app/projects/p1'
const click = { defaultPrevented: false, button: 0, hasDownload: false }

describe('clicks on links in a desktop window', () => {
  it.each([
    ['another origin goes to the system browser', { href: 'https://example.test/docs' }, { kind: 'open', url: 'https://example.test/docs' }],
    ['plain http of another origin', { href: 'http://localhost:5174/x' }, { kind: 'open', url: 'http://localhost:5174/x' }],
    ['a mail address', { href: 'mailto:team@example.test' }, { kind: 'open', url: 'mailto:team@example.test' }],
    ['an own page stays', { href: '/settings' }, { kind: 'leave' }],
    ['an own absolute address stays', { href: 'quorbital://app/about' }, { kind: 'leave' }],
    ['a download stays', { href: 'https://example.test/f.zip', hasDownload: true }, { kind: 'leave' }],
    ['a secondary button stays', { href: 'https://example.test/', button: 1 }, { kind: 'leave' }],
    ['an already handled click stays', { href: 'https://example.test/', defaultPrevented: true }, { kind: 'leave' }],
    ['a file address is refused', { href: 'file:///etc/passwd' }, { kind: 'refuse' }],
    ['an ftp address is refused', { href: 'ftp://example.test/x' }, { kind: 'refuse' }],
    ['a script address is refused', { href: 'javascript:alert(1)' }, { kind: 'refuse' }],
  ])('%s', (_name, overrides, expected) => {
    expect(decideLinkClick({ ...click, href: null, ...overrides }, page)).toEqual(expected)
  })

  it('leaves same-origin links alone when the page is served over http', () => {
    expect(decideLinkClick({ ...click, href: 'http://127.0.0.1:4000/x' }, 'http://127.0.0.1:4000/')).toEqual({ kind: 'leave' })
  })
})

describe('the project of a path', () => {
  it.each([
    ['/projects/p-1/threads/t', 'p-1'],
    ['/v2/projects/p-2', 'p-2'],
    ['/projects/a%20b/notes', 'a b'],
    ['/projects/create', null],
    ['/projects/index', null],
    ['/projects/a...b', null],
    ['/projects/%E0%A4%A', null],
    ['/projects', null],
    ['/settings/projects/p-3', null],
  ])('%s belongs to %s', (path, expected) => {
    expect(projectIdFromPath(path)).toBe(expected)
  })
})

describe('paths sent by the Live window', () => {
  it.each([
    ['/threads/t1', '/threads/t1'],
    ['//evil.test/x', null],
    ['https://evil.test', null],
    [42, null],
    [null, null],
  ])('%s gives %s', (payload, expected) => {
    expect(livePathFromPayload(payload)).toBe(expected)
  })
})

describe('the page cache key', () => {
  const route = (meta: Record<string, unknown>, path: string, template: string) =>
    ({ meta, path, matched: [{ path: template }] }) as unknown as Parameters<typeof pageCacheKey>[0]
  it.each([
    ['the key of the route meta', route({ key: 'note:p1:n1' }, '/projects/p1/notes/n1', '/projects/:id/notes/:note'), 'note:p1:n1'],
    ['another note gets another instance', route({ key: 'note:p1:n2' }, '/projects/p1/notes/n2', '/projects/:id/notes/:note'), 'note:p1:n2'],
    ['one instance per route without a key', route({}, '/projects/p2/plan', '/projects/:id/plan'), '/projects/:id/plan'],
  ])('%s', (_name, visited, expected) => {
    expect(pageCacheKey(visited)).toBe(expected)
  })
})
