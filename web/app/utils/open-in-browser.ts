import { isDesktopShell } from '~~/shell/bridge'
import { openUrl } from '~~/shell/opener'

/** Opens an address in the user's browser: the system browser from the desktop program, a new tab without opener access elsewhere. */
export function openInBrowser(url: string): void {
  if (isDesktopShell()) openUrl(url).catch(() => console.error('A link could not be opened in the system browser'))
  else window.open(url, '_blank', 'noopener,noreferrer')
}
