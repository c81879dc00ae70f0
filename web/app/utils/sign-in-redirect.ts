// Where the sign-in guard sends a navigation; null lets it through.

export interface SignInGuardTarget {
  path: string
  fullPath: string
  query: Record<string, unknown>
}

export interface SignInGuardSituation {
  desktop: boolean
  registryExists: boolean
  signedIn: boolean
}

const desktopPagesWithoutChecks = new Set(['/about', '/updates', '/connections'])

function withQuery(path: string, name: string, value: string): string {
  return `${path}?${name}=${encodeURIComponent(value)}`
}

function signInAddress(target: SignInGuardTarget): string {
  return target.fullPath === '/' ? '/auth/login' : withQuery('/auth/login', 'returnTo', target.fullPath)
}

export function signInRedirect(target: SignInGuardTarget, situation: SignInGuardSituation): string | null {
  if (situation.desktop) {
    if (desktopPagesWithoutChecks.has(target.path)) return null
    if (!situation.registryExists && target.path !== '/auth/service-setup') {
      const continuation = target.path === '/auth/login' ? target.fullPath : withQuery('/auth/login', 'returnTo', target.fullPath)
      return withQuery('/auth/service-setup', 'continueTo', continuation)
    }
    if (situation.registryExists && target.path === '/auth/service-setup') return '/auth/login'
  }
  const openWithoutSession = target.path === '/auth/login' || (situation.desktop && target.path === '/auth/service-setup')
  if (!situation.signedIn) return openWithoutSession ? null : signInAddress(target)
  const invitation = typeof target.query.invitationId === 'string' && typeof target.query.invite === 'string'
  if (target.path === '/auth/login' && !invitation) return '/'
  return null
}
