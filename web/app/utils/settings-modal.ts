// Ordinary links to the settings pages open the settings modal over the current page instead.

export interface GuardedRoute {
  path: string
  name?: unknown
  matchedNames: unknown[]
  query: Record<string, unknown>
  hash: string
}

const pagesWithoutModal = ['/auth', '/about', '/updates', '/connections', '/live']

function isAtOrBelow(path: string, root: string): boolean {
  return path === root || path.startsWith(`${root}/`)
}

function isSettingsChild(name: unknown): boolean {
  return typeof name === 'string' && (name === 'settings' || name.startsWith('settings-'))
}

/** The settings path a navigation opens in the modal (final slashes removed), or null to let it go. */
export function settingsModalPath(to: GuardedRoute, from: GuardedRoute, signedIn: boolean): string | null {
  if (!signedIn || !isAtOrBelow(to.path, '/settings')) return null
  if (!to.matchedNames.some(isSettingsChild)) return null
  if (Object.keys(to.query).length > 0 || to.hash) return null
  if (!from.name || from.matchedNames.length === 0) return null
  if (isAtOrBelow(from.path, '/settings')) return null
  if (pagesWithoutModal.some(root => isAtOrBelow(from.path, root))) return null
  return to.path.replace(/\/+$/, '') || '/settings'
}
