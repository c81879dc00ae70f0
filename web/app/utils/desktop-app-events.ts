import { isDesktopShell, listen, type UnlistenFn } from '../../shell/bridge'
import { livePathFromPayload, menuReactions } from './menu-reactions'

export const openUpdatesAfterRestartKey = 'quorbital-open-updates-after-restart'

export interface DesktopAppEventsContext {
  path: string
  signedIn(): boolean
  navigate(path: string): void
  toggleCommandPalette(): void
  toggleRail(): void
  toggleAssistant(): void
  checkForUpdates(): void
}

function takeOpenUpdatesFlag(): boolean {
  try {
    if (window.localStorage.getItem(openUpdatesAfterRestartKey) !== 'true') return false
    window.localStorage.removeItem(openUpdatesAfterRestartKey)
    return true
  } catch {
    return false
  }
}

/**
 * Starts the main window's application-level reactions to native events (desktop only, never on
 * /live) and answers the function that stops them all, including registrations still under way.
 */
export function startDesktopAppEvents(context: DesktopAppEventsContext): () => void {
  if (context.path === '/live' || !isDesktopShell()) return () => {}
  const removals: UnlistenFn[] = []
  let stopped = false

  async function keep(registration: Promise<UnlistenFn>) {
    try {
      const remove = await registration
      if (stopped) remove()
      else removals.push(remove)
    } catch {
      // A listener that cannot be installed leaves its menu item without effect.
    }
  }

  void keep(listen('live-open-path', (event) => {
    const path = livePathFromPayload(event.payload)
    if (path) context.navigate(path)
  }))
  if (takeOpenUpdatesFlag()) context.navigate('/updates')
  for (const [name, react] of Object.entries(menuReactions)) {
    void keep(listen(name, () => react({ ...context, signedIn: context.signedIn() })))
  }

  return () => {
    stopped = true
    removals.splice(0).forEach(remove => remove())
  }
}
