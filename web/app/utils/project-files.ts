// The rules of the project files page: which files are media, which service paths may become a
// route, and how sizes read.

export type MediaKind = 'image' | 'video' | 'audio'

const mediaExtensions: Record<MediaKind, string[]> = {
  image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'ico', 'svg'],
  video: ['mp4', 'm4v', 'webm', 'mov', 'ogv'],
  audio: ['mp3', 'wav', 'ogg', 'oga', 'm4a', 'aac', 'flac'],
}

/** The type a media file is shown as: chosen by its kind's extension, never by the service's answer. */
const mediaTypes: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', avif: 'image/avif', bmp: 'image/bmp',
  ico: 'image/x-icon', svg: 'image/svg+xml',
  mp4: 'video/mp4', m4v: 'video/mp4', webm: 'video/webm', mov: 'video/quicktime', ogv: 'video/ogg',
  mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg', oga: 'audio/ogg', m4a: 'audio/mp4', aac: 'audio/aac', flac: 'audio/flac',
}

export const rootPath = '.'

/** The part after the last "." of the last path part, lower case; none when that dot comes first. */
export function fileExtension(path: string): string {
  const name = path.split('/').at(-1) ?? ''
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : ''
}

export function mediaKind(path: string): MediaKind | null {
  const extension = fileExtension(path)
  if (!extension) return null
  for (const kind of ['image', 'video', 'audio'] as const) {
    if (mediaExtensions[kind].includes(extension)) return kind
  }
  return null
}

export function mediaType(path: string): string {
  return mediaTypes[fileExtension(path)] ?? 'application/octet-stream'
}

/** The language a text file is highlighted as: its extension, `md` without one. */
export function fileLanguage(path: string): string {
  return fileExtension(path) || 'md'
}

// eslint-disable-next-line no-control-regex
const unsafePart = /[\u0000-\u001f\u007f\\]/

/** The parts of a path a route may carry; null when a part could climb out or cannot be a name. */
export function openablePathParts(path: string): string[] | null {
  if (path === rootPath) return []
  if (path === '' || path.startsWith('/') || unsafePart.test(path)) return null
  const parts = path.split('/')
  if (parts.some(part => part === '' || part === '.' || part === '..')) return null
  return parts
}

/** The page of a path: the root, or each part URI-encoded; null when the path cannot be opened. */
export function projectFilesRoute(projectId: string, path: string): string | null {
  const parts = openablePathParts(path)
  if (!parts) return null
  const base = `/projects/${encodeURIComponent(projectId)}/files`
  return parts.length === 0 ? base : `${base}/${parts.map(encodeURIComponent).join('/')}`
}

/** The path a route names: its parts joined by "/", or the root. */
export function routeFilePath(param: unknown): string {
  const parts = (Array.isArray(param) ? param : typeof param === 'string' ? [param] : []).filter((part): part is string => typeof part === 'string' && part !== '')
  return parts.length === 0 ? rootPath : parts.join('/')
}

export function parentPath(path: string): string {
  const parts = path.split('/')
  return parts.length <= 1 ? rootPath : parts.slice(0, -1).join('/')
}

export function fileName(path: string): string {
  return path.split('/').at(-1) ?? path
}

export function fileSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`
}

/** Statuses the service answers for a path that is wrong rather than a fault of its own. */
export const unreportedStatuses = new Set([400, 404, 413, 415])

export const notAFileAnswer = 'The requested path is not a file'
