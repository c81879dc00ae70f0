export interface LinkClick {
  defaultPrevented: boolean
  button: number
  href: string | null
  hasDownload: boolean
}

export type LinkDecision =
  | { kind: 'leave' }
  | { kind: 'open', url: string }
  | { kind: 'refuse' }

const leave: LinkDecision = { kind: 'leave' }

function sameOrigin(a: URL, b: URL): boolean {
  // Compared by parts: the app scheme is not one whose URLs have a serialisable origin.
  return a.protocol === b.protocol && a.host === b.host
}

/**
 * What to do with a click on a link in a desktop window: mail addresses and web pages of other
 * origins go to the system browser, the interface's own pages stay in the web view, and any other
 * scheme (file:, ftp:, ...) is neither followed nor opened, since the web view never leaves the interface.
 */
export function decideLinkClick(click: LinkClick, pageUrl: string): LinkDecision {
  if (click.defaultPrevented || click.button !== 0 || !click.href || click.hasDownload) return leave
  let url: URL
  let page: URL
  try {
    page = new URL(pageUrl)
    url = new URL(click.href, page)
  } catch {
    return leave
  }
  if (sameOrigin(url, page)) return leave
  if (url.protocol === 'mailto:' || url.protocol === 'http:' || url.protocol === 'https:') {
    return { kind: 'open', url: url.href }
  }
  return { kind: 'refuse' }
}
