/** A request path whose every interpolated id is one encoded segment: servicePath`/teams/${id}`. */
export function servicePath(parts: TemplateStringsArray, ...ids: Array<string | number>): string {
  return parts.reduce((path, part, index) => path + part + (index < ids.length ? pathSegment(ids[index]!) : ''), '')
}

// Encoding leaves dots alone, so an id of "." or ".." would move the request up the path once the
// address is parsed; such ids are refused rather than sent.
function pathSegment(id: string | number): string {
  const text = String(id)
  if (text === '.' || text === '..') throw new Error(`"${text}" is not a valid identifier.`)
  return encodeURIComponent(text)
}

function isAbsoluteAddress(path: string): boolean {
  return /^[a-z][a-z\d+.-]*:/i.test(path)
}

/** The address a request goes to: an absolute one as given, else the path below the base. */
export function requestAddress(base: string, path: string): string {
  if (isAbsoluteAddress(path)) return path
  const trimmedBase = base.replace(/\/+$/, '')
  if (!path) return trimmedBase
  return trimmedBase + (path.startsWith('/') ? path : `/${path}`)
}

/** Whether an address lies at the origin of a profile's endpoint; only then does it get the session. */
export function sharesEndpointOrigin(address: string, endpoint: string): boolean {
  try {
    return new URL(address).origin === new URL(endpoint).origin
  } catch {
    return false
  }
}

/** Headers that carry a session token, for downloads and uploads that do not go through the client. */
export function bearerHeaders(token: string | null | undefined): Record<string, string> {
  return token ? { Authorization: `Bearer ${token}` } : {}
}
