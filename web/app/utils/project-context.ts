/** The project a path belongs to: the segment after /projects/ or /v2/projects/, URL-decoded. */
export function projectIdFromPath(path: string): string | null {
  const match = /^\/(?:v2\/)?projects\/([^/?#]+)/.exec(path)
  if (!match) return null
  let id: string
  try {
    id = decodeURIComponent(match[1]!)
  } catch {
    return null
  }
  if (id === 'create' || id === 'index' || id.includes('...')) return null
  return id
}
