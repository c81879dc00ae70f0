export interface MenuReactionContext {
  signedIn: boolean
  navigate(path: string): void
  toggleCommandPalette(): void
  toggleRail(): void
  toggleAssistant(): void
  checkForUpdates(): void
}

/** What the application does when a native menu item is chosen, by the event the menu sends. */
export const menuReactions: Record<string, (context: MenuReactionContext) => void> = {
  'about-requested': ({ signedIn, navigate }) => navigate(signedIn ? '/settings/about' : '/about'),
  'check-for-updates-requested': ({ signedIn, navigate, checkForUpdates }) => {
    checkForUpdates()
    navigate(signedIn ? '/settings/updates' : '/updates')
  },
  'service-connections-requested': ({ signedIn, navigate }) => navigate(signedIn ? '/settings/services' : '/connections'),
  'toggle-rail-requested': ({ toggleRail }) => toggleRail(),
  'toggle-assistant-requested': ({ toggleAssistant }) => toggleAssistant(),
  'command-palette-requested': ({ toggleCommandPalette }) => toggleCommandPalette(),
}

/** A path sent by the Live window, accepted only when it is one of the interface's own paths. */
export function livePathFromPayload(payload: unknown): string | null {
  return typeof payload === 'string' && payload.startsWith('/') && !payload.startsWith('//') ? payload : null
}
