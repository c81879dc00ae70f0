import { describe, expect, it } from 'vitest'
import { safeReturnPath } from '../app/utils/return-path'
import { signInRedirect, type SignInGuardTarget } from '../app/utils/sign-in-redirect'

function target(fullPath: string): SignInGuardTarget {
  const url = new URL(fullPath, 'http://interface.test')
  return { path: url.pathname, fullPath, query: Object.fromEntries(url.searchParams) }
}

describe('the sign-in guard', () => {
  it.each([
    // name, desktop, registry exists, signed in, target, redirect
    ['browser, signed out, start page', false, false, false, '/', '/auth/login'],
    ['browser, signed out, projects', false, true, false, '/projects?tab=1', '/auth/login?returnTo=%2Fprojects%3Ftab%3D1'],
    ['browser, signed out, sign-in page', false, false, false, '/auth/login', null],
    ['browser, signed out, setup page needs a session', false, false, false, '/auth/service-setup', '/auth/login?returnTo=%2Fauth%2Fservice-setup'],
    ['browser, signed in, projects', false, false, true, '/projects', null],
    ['browser, signed in, sign-in page', false, false, true, '/auth/login', '/'],
    ['browser, signed in, sign-in page with an invitation', false, false, true, '/auth/login?invitationId=i1&invite=t1', null],
    ['browser, signed in, invitation half given', false, false, true, '/auth/login?invitationId=i1', '/'],
    ['desktop, first start, projects: encoded twice', true, false, false, '/projects',
      `/auth/service-setup?continueTo=${encodeURIComponent('/auth/login?returnTo=%2Fprojects')}`],
    ['desktop, first start, sign-in page', true, false, false, '/auth/login?returnTo=%2Fx', `/auth/service-setup?continueTo=${encodeURIComponent('/auth/login?returnTo=%2Fx')}`],
    ['desktop, first start, setup page', true, false, false, '/auth/service-setup', null],
    ['desktop, first start, about page', true, false, false, '/about', null],
    ['desktop, connections page signed out', true, true, false, '/connections', null],
    ['desktop, registry, setup page', true, true, false, '/auth/service-setup', '/auth/login'],
    ['desktop, registry, signed out, projects', true, true, false, '/projects', '/auth/login?returnTo=%2Fprojects'],
    ['desktop, registry, signed out, start page', true, true, false, '/', '/auth/login'],
    ['desktop, registry, signed in, projects', true, true, true, '/projects', null],
    ['desktop, registry, signed in, sign-in page', true, true, true, '/auth/login', '/'],
  ] as const)('%s', (_name, desktop, registryExists, signedIn, address, redirect) => {
    expect(signInRedirect(target(address), { desktop, registryExists, signedIn })).toBe(redirect)
  })
})

describe('safeReturnPath', () => {
  const origin = 'http://interface.test'
  it.each([
    ['a path of the interface', '/projects/p1?tab=2#top', '/projects/p1?tab=2#top'],
    ['the start page', '/', '/'],
    ['a protocol-relative address', '//evil.example/x', '/auth/login'],
    ['a backslash address read as protocol-relative', '/\\evil.example/x', '/auth/login'],
    ['an absolute address', 'https://evil.example/x', '/auth/login'],
    ['a script address', 'javascript:alert(1)', '/auth/login'],
    ['a relative path', 'projects', '/auth/login'],
    ['no text at all', undefined, '/auth/login'],
  ])('gives %s', (_name, value, expected) => {
    expect(safeReturnPath(value, origin, '/auth/login')).toBe(expected)
  })
})
