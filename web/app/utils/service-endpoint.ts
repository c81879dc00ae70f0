const invalidAddress = 'Enter a valid HTTP or HTTPS service URL'

/** The normal form of a service's API base: serialised URL without trailing slashes. */
export function normalizeServiceEndpoint(input: string): string {
  let url: URL
  try {
    url = new URL(String(input).trim())
  } catch {
    throw new Error(invalidAddress)
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || !url.hostname) throw new Error(invalidAddress)
  if (url.username || url.password) throw new Error('Service URLs cannot contain credentials')
  // A bare "?" or "#" leaves search and hash empty but still stays in the serialised form.
  if (url.search || url.hash || /[?#]/.test(url.href)) throw new Error('Service URLs cannot contain query parameters or fragments')
  return url.href.replace(/\/+$/, '')
}
