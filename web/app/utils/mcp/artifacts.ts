import { formatByteSize } from '../research/composerImages'

// Files that MCP tools made in a thread, as the service describes them, and the plain rules for
// showing them: labels, where they are saved, how their text is shown and when they may be revealed.

export type ArtifactKind = 'image' | 'audio' | 'video' | 'pdf' | 'text' | 'page' | 'other'
export type ArtifactState = 'kept' | 'remote' | 'unread'

export interface ArtifactCall {
  serverName?: string
  tool?: string
  arguments?: Record<string, unknown>
  durationMs?: number
}

export interface Artifact {
  id: string
  name: string
  kind: ArtifactKind
  state: ArtifactState
  mimeType?: string
  bytes?: number
  width?: number
  height?: number
  sha256?: string
  origin?: { type: string, ref: string }
  reason?: string
  message?: string
  runId?: string
  call?: ArtifactCall
  madeAt?: string
}

const kinds: readonly ArtifactKind[] = ['image', 'audio', 'video', 'pdf', 'text', 'page', 'other']
const states: readonly ArtifactState[] = ['kept', 'remote', 'unread']

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

const finite = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : undefined)
const text = (value: unknown) => (typeof value === 'string' ? value : undefined)

/** An artifact as the service sent it, or null when it lacks an id; unknown kinds and states are read as other and unread. */
export function artifactOf(value: unknown): Artifact | null {
  if (!isRecord(value) || typeof value.id !== 'string' || !value.id) return null
  const kind = kinds.includes(value.kind as ArtifactKind) ? value.kind as ArtifactKind : 'other'
  const state = states.includes(value.state as ArtifactState) ? value.state as ArtifactState : 'unread'
  const artifact: Artifact = { id: value.id, name: text(value.name) || value.id, kind, state }
  const mimeType = text(value.mimeType)
  if (mimeType) artifact.mimeType = mimeType
  for (const key of ['bytes', 'width', 'height'] as const) {
    const number = finite(value[key])
    if (number !== undefined) artifact[key] = number
  }
  for (const key of ['sha256', 'reason', 'message', 'runId', 'madeAt'] as const) {
    const shown = text(value[key])
    if (shown) artifact[key] = shown
  }
  if (isRecord(value.origin) && typeof value.origin.type === 'string' && typeof value.origin.ref === 'string') {
    artifact.origin = { type: value.origin.type, ref: value.origin.ref }
  }
  if (isRecord(value.call)) {
    const call = value.call
    artifact.call = {
      serverName: text(call.serverName), tool: text(call.tool),
      arguments: isRecord(call.arguments) ? call.arguments : {}, durationMs: finite(call.durationMs),
    }
  }
  return artifact
}

export function artifactsOf(list: unknown): Artifact[] {
  return Array.isArray(list) ? list.map(artifactOf).filter((artifact): artifact is Artifact => artifact !== null) : []
}

/** The file's last name component: names come from the service and may carry folders. */
export function baseName(name: string): string {
  return name.split(/[/\\]/).pop() || name
}

/** "PNG · 640×480 · 12 KB": the extension (else the kind), the size in pixels and in bytes, each when known. */
export function artifactInfoLine(artifact: Pick<Artifact, 'name' | 'kind' | 'width' | 'height' | 'bytes'>): string {
  const extension = /\.([a-z0-9]{1,8})$/i.exec(artifact.name)?.[1]
  const parts = [extension ? extension.toUpperCase() : artifact.kind]
  if (artifact.width && artifact.height) parts.push(`${artifact.width}×${artifact.height}`)
  if (artifact.bytes !== undefined) parts.push(formatByteSize(artifact.bytes))
  return parts.join(' · ')
}

/** Browser storage of the kind last chosen for a note made from an artifact. */
export const artifactNoteKindKey = 'quorbital.artifact-note-kind'

export function defaultSavePath(name: string): string {
  return `assets/${baseName(name)}`
}

/** The call's prompt, cut to its first 8 words, else the name without its extension. */
export function defaultNoteTitle(artifact: Pick<Artifact, 'name' | 'call'>): string {
  const prompt = artifact.call?.arguments?.prompt
  const words = typeof prompt === 'string' ? prompt.trim().split(/\s+/).filter(Boolean) : []
  if (words.length > 0) return words.length > 8 ? `${words.slice(0, 8).join(' ')}…` : words.join(' ')
  const name = baseName(artifact.name)
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(0, dot) : name
}

/** The call's arguments as "key: value" pairs: texts as they are, anything else as JSON. */
export function argumentPairs(args: Record<string, unknown> | undefined): string[] {
  return Object.entries(args ?? {}).map(([key, value]) => `${key}: ${typeof value === 'string' ? value : JSON.stringify(value)}`)
}

export function argumentsJson(args: Record<string, unknown> | undefined): string {
  return JSON.stringify(args ?? {}, null, 2)
}

const galleryKinds = new Set<ArtifactKind>(['image', 'audio', 'video', 'pdf', 'other'])

/** What the viewer moves through: the kept files that open full-screen. */
export function viewerGallery(list: readonly Artifact[]): Artifact[] {
  return list.filter(artifact => artifact.state === 'kept' && galleryKinds.has(artifact.kind))
}

export function opensBeside(artifact: Pick<Artifact, 'kind'>): boolean {
  return artifact.kind === 'text' || artifact.kind === 'page'
}

/** The next place in a list of n with wrap-around. */
export function wrappedIndex(index: number, step: number, count: number): number {
  return count === 0 ? -1 : (((index + step) % count) + count) % count
}

export interface TileGroups {
  images: Artifact[]
  moreImages: number
  fifthImage: Artifact | undefined
  sounds: Artifact[]
  files: Artifact[]
  remote: Artifact[]
  unread: Artifact[]
}

export const shownThumbnails = 4

export function tileGroups(list: readonly Artifact[]): TileGroups {
  const kept = list.filter(artifact => artifact.state === 'kept')
  const images = kept.filter(artifact => artifact.kind === 'image')
  return {
    images: images.slice(0, shownThumbnails),
    moreImages: Math.max(0, images.length - shownThumbnails),
    fifthImage: images[shownThumbnails],
    sounds: kept.filter(artifact => artifact.kind === 'audio'),
    files: kept.filter(artifact => artifact.kind !== 'image' && artifact.kind !== 'audio'),
    remote: list.filter(artifact => artifact.state === 'remote'),
    unread: list.filter(artifact => artifact.state === 'unread'),
  }
}

/** "cdn.example · far.png" for a file on another host. */
export function remoteLabel(artifact: Pick<Artifact, 'name' | 'origin'>): string {
  try {
    return `${new URL(artifact.origin?.ref ?? '').host} · ${artifact.name}`
  } catch {
    return artifact.name
  }
}

// The type an object URL of a file gets is chosen here from the kind, never taken from the
// service's answer: a "PDF" that holds markup must not render as a page in the app's origin.
const imageTypes = /^image\/(png|jpeg|gif|webp|avif|bmp)$/i
const mediaTypes = { video: /^video\/[a-z0-9.+-]+$/i, audio: /^audio\/[a-z0-9.+-]+$/i }

export function objectUrlType(artifact: Pick<Artifact, 'kind' | 'mimeType'>): string {
  const declared = (artifact.mimeType ?? '').split(';')[0]!.trim()
  switch (artifact.kind) {
    case 'pdf': return 'application/pdf'
    case 'image': return imageTypes.test(declared) ? declared.toLowerCase() : 'application/octet-stream'
    case 'video':
    case 'audio': return mediaTypes[artifact.kind].test(declared) ? declared.toLowerCase() : 'application/octet-stream'
    default: return 'application/octet-stream'
  }
}

export type TextView = 'markdown' | 'json' | 'table' | 'code'

export function textViewOf(mimeType: string | undefined): TextView {
  const type = (mimeType ?? '').split(';')[0]!.trim().toLowerCase()
  if (type === 'text/markdown') return 'markdown'
  if (type === 'application/json') return 'json'
  if (type === 'text/csv' || type === 'text/tab-separated-values') return 'table'
  return 'code'
}

/** JSON pretty-printed with 2 spaces, or the text as it is when it does not parse. */
export function prettyJson(source: string): string {
  try {
    return JSON.stringify(JSON.parse(source), null, 2)
  } catch {
    return source
  }
}

/**
 * Rows of a comma- or tab-separated text: quoted fields may hold separators, line ends and doubled
 * quotes; lines end with LF, CR LF or CR. One pass over the text.
 */
export function delimitedRows(source: string, separator: ',' | '\t'): string[][] {
  const rows: string[][] = []
  let row: string[] = []
  let field = ''
  let quoted = false
  let index = 0
  const endField = () => {
    row.push(field)
    field = ''
  }
  const endRow = () => {
    endField()
    rows.push(row)
    row = []
  }
  while (index < source.length) {
    const char = source[index]!
    if (quoted) {
      if (char === '"' && source[index + 1] === '"') {
        field += '"'
        index += 2
        continue
      }
      if (char === '"') quoted = false
      else field += char
      index += 1
      continue
    }
    if (char === '"' && field === '') quoted = true
    else if (char === separator) endField()
    else if (char === '\r' || char === '\n') {
      endRow()
      if (char === '\r' && source[index + 1] === '\n') index += 1
    } else field += char
    index += 1
  }
  if (field !== '' || row.length > 0) endRow()
  return rows
}

export function separatorOf(mimeType: string | undefined): ',' | '\t' {
  return (mimeType ?? '').toLowerCase().startsWith('text/tab-separated-values') ? '\t' : ','
}

/** Whether the file may be shown in the file manager: only on this computer's service, for a path that was not gone or protected. */
export function canRevealArtifact(artifact: Pick<Artifact, 'origin' | 'reason'>, desktop: boolean, endpoint: string | null | undefined): boolean {
  if (!desktop || artifact.origin?.type !== 'path' || !artifact.origin.ref) return false
  if (artifact.reason === 'gone' || artifact.reason === 'protected') return false
  return isLocalEndpoint(endpoint)
}

export function isLocalEndpoint(endpoint: string | null | undefined): boolean {
  let host: string
  try {
    host = new URL(endpoint ?? '').hostname.toLowerCase()
  } catch {
    return false
  }
  return host === 'localhost' || host === '127.0.0.1' || host === '[::1]' || host === '::1' || host.endsWith('.localhost')
}

export type RevealLabel = 'finder' | 'explorer' | 'folder'

export function revealLabelOf(userAgent: string): RevealLabel {
  const agent = userAgent.toLowerCase()
  if (agent.includes('mac')) return 'finder'
  if (agent.includes('win')) return 'explorer'
  return 'folder'
}

/** The service's `error` text (with its details) of a failed request, also inside a binary body; else the exception's message, else the fallback. */
export async function errorMessageOf(error: unknown, fallback: string): Promise<string> {
  const data = (error as { data?: unknown } | null)?.data
  let body: unknown = data
  if (typeof Blob !== 'undefined' && data instanceof Blob) {
    try {
      body = JSON.parse(await data.text())
    } catch {
      body = undefined
    }
  }
  if (isRecord(body) && typeof body.error === 'string' && body.error.trim()) {
    return typeof body.details === 'string' && body.details.trim() ? `${body.error}: ${body.details}` : body.error
  }
  if (error instanceof Error && error.message && !/^\[\w+\]/.test(error.message)) return error.message
  return fallback
}

/** "{name} · 640×480 · 12 KB" or "… · 2 MB → 300 KB" for a message image that was reduced before sending. */
export function imageTitle(image: { name: string, width?: number, height?: number, bytes?: unknown, originalBytes?: unknown }): string {
  const parts = [image.name]
  if (image.width && image.height) parts.push(`${image.width}×${image.height}`)
  const sent = finite(image.bytes)
  const original = finite(image.originalBytes)
  if (sent !== undefined) parts.push(original !== undefined && original !== sent ? `${formatByteSize(original)} → ${formatByteSize(sent)}` : formatByteSize(sent))
  return parts.join(' · ')
}

/** How an artifact enters the next message: images as composer images, texts and pages as text, anything else as a file chip. */
export type MessageUse =
  | { kind: 'image', type: string }
  | { kind: 'text', draft: (content: string) => string }
  | { kind: 'chip', chip: { kind: 'file', id: string, title: string } }

export function messageUseOf(artifact: Artifact, blobType = ''): MessageUse {
  if (artifact.kind === 'image') return { kind: 'image', type: blobType || artifact.mimeType || 'image/png' }
  if (artifact.kind === 'text' || artifact.kind === 'page') return { kind: 'text', draft: content => `${artifact.name}:\n\n${content}` }
  const id = artifact.origin?.type === 'path'
    ? `original: ${artifact.origin.ref}`
    : `made by ${artifact.call?.serverName || 'an MCP tool'} in this thread`
  return { kind: 'chip', chip: { kind: 'file', id, title: artifact.name } }
}

/** The chips with one titled like the new one replaced by it. */
export function withChip<T extends { title: string }>(chips: readonly T[], chip: T): T[] {
  const index = chips.findIndex(entry => entry.title === chip.title)
  return index < 0 ? [...chips, chip] : chips.map((entry, at) => (at === index ? chip : entry))
}
