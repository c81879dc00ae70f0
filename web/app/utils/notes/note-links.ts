import { workspacePaths } from '../workspace-paths'

// Links inside a note's Markdown text: [[type:id|label]].

export const noteLinkTypes = ['note', 'specification', 'milestone', 'task'] as const
export type NoteLinkType = typeof noteLinkTypes[number]

export interface NoteLink {
  type: NoteLinkType
  id: string
  label: string
  raw: string
}

export interface FoundNoteLink extends NoteLink {
  start: number
  end: number
}

const isLowerLetter = (code: number) => code >= 97 && code <= 122
const pipe = 124
const closing = 93
const lineBreak = 10

function isSpace(code: number): boolean {
  if (code === 32 || (code >= 9 && code <= 13)) return true
  return code > 127 && /\s/.test(String.fromCharCode(code))
}

export function isNoteLinkType(type: string): type is NoteLinkType {
  return (noteLinkTypes as readonly string[]).includes(type)
}

interface Attempt {
  link?: FoundNoteLink
  /** Where the next attempt may start: no link can begin before it. */
  resume: number
}

// Reads one link at `start` (which holds "[["). A label that meets a line break or the end of the
// text without "]]" fails every link starting before that point, so the scan resumes there: the
// whole text is read once, however many "[[" it holds.
function linkAt(text: string, start: number): Attempt {
  let index = start + 2
  while (index < text.length && isLowerLetter(text.charCodeAt(index))) index += 1
  const type = text.slice(start + 2, index)
  if (!type || text[index] !== ':') return { resume: start + 2 }
  const idStart = ++index
  let code = text.charCodeAt(index)
  while (index < text.length && code !== pipe && code !== closing && !isSpace(code)) code = text.charCodeAt(++index)
  if (index === idStart || code !== pipe) return { resume: Math.max(index, start + 2) }
  const id = text.slice(idStart, index)
  const labelStart = ++index
  code = text.charCodeAt(index)
  while (index < text.length && code !== closing && code !== lineBreak) code = text.charCodeAt(++index)
  if (index === labelStart) return { resume: index }
  if (code !== closing || text.charCodeAt(index + 1) !== closing) return { resume: index }
  if (!isNoteLinkType(type)) return { resume: index + 2 }
  const end = index + 2
  return { link: { type, id, label: text.slice(labelStart, index).trim(), raw: text.slice(start, end), start, end }, resume: end }
}

/** Every link of a text, in order. */
export function findNoteLinks(text: string): FoundNoteLink[] {
  const found: FoundNoteLink[] = []
  let from = 0
  for (;;) {
    const start = text.indexOf('[[', from)
    if (start < 0) return found
    const attempt = linkAt(text, start)
    if (attempt.link) found.push(attempt.link)
    from = attempt.link ? attempt.resume : Math.max(start + 1, attempt.resume - 1)
  }
}

/** The link the text begins with, or null. */
export function parseNoteLink(text: string): NoteLink | null {
  if (!text.startsWith('[[')) return null
  const { link } = linkAt(text, 0)
  if (!link) return null
  return { type: link.type, id: link.id, label: link.label, raw: link.raw }
}

export function cleanLinkLabel(label: string): string {
  return label.replace(/[\]|\r\n]+/g, ' ').replace(/\s+/g, ' ').trim()
}

export function formatNoteLink(type: string, id: string, label: string): string {
  return `[[${type}:${id}|${cleanLinkLabel(label)}]]`
}

/** Every link replaced by its trimmed label: the text a search reads. */
export function stripNoteLinks(text: string): string {
  const links = findNoteLinks(text)
  if (links.length === 0) return text
  let result = ''
  let at = 0
  for (const link of links) {
    result += text.slice(at, link.start) + link.label
    at = link.end
  }
  return result + text.slice(at)
}

/**
 * The page a link leads to, or null when its id cannot be one path segment ("." or ".."): such a
 * link stays plain text. Every id is encoded as one segment.
 */
export function noteLinkPath(projectId: string, link: Pick<NoteLink, 'type' | 'id'>): string | null {
  if (link.id === '.' || link.id === '..') return null
  if (link.type === 'note') return workspacePaths.notePath(projectId, link.id)
  if (link.type === 'task') return workspacePaths.stepPath(projectId, link.id)
  return `${workspacePaths.placePath(projectId, 'plan')}?item=${link.type}:${encodeURIComponent(link.id)}`
}

export const noteLinkHelpers = { parseNoteLink, formatNoteLink, noteLinkPath, stripNoteLinks }

// The note editor reads links from a form its Markdown reader finds at once: every link outside a
// fenced code block becomes "[\u0001type:id|label\u0002]" (two control characters no note text
// holds, which keep the text in one byte a character). Reading each link then costs the link
// alone, however many unclosed "[[" the text holds; the editor writes real links back.
const placeholderOpen = '[\u0001'
const placeholderClose = '\u0002]'

function fencedRanges(text: string): Array<[number, number]> {
  const ranges: Array<[number, number]> = []
  let open: { at: number, fence: string } | null = null
  let lineStart = 0
  while (lineStart <= text.length) {
    const lineEnd = text.indexOf('\n', lineStart)
    const end = lineEnd < 0 ? text.length : lineEnd
    const fence = /^ {0,3}(`{3,}|~{3,})/.exec(text.slice(lineStart, Math.min(end, lineStart + 64)))?.[1]
    if (fence && !open) open = { at: lineStart, fence }
    else if (fence && open && fence[0] === open.fence[0] && fence.length >= open.fence.length) {
      ranges.push([open.at, end])
      open = null
    }
    if (lineEnd < 0) break
    lineStart = lineEnd + 1
  }
  if (open) ranges.push([open.at, text.length])
  return ranges
}

export function encodeNoteLinks(text: string): string {
  const links = findNoteLinks(text)
  if (links.length === 0) return text
  const fenced = text.includes('```') || text.includes('~~~') ? fencedRanges(text) : []
  let result = ''
  let at = 0
  let range = 0
  for (const link of links) {
    while (range < fenced.length && fenced[range]![1] < link.start) range += 1
    if (range < fenced.length && fenced[range]![0] <= link.start) continue
    result += text.slice(at, link.start) + placeholderOpen + link.raw.slice(2, -2) + placeholderClose
    at = link.end
  }
  return result + text.slice(at)
}

/** Any encoded link left in a text (inside code) written back as it was. */
export function decodeNoteLinks(text: string): string {
  return text.includes('\u0001') ? text.replace(/\[\u0001([^\u0002\n]*)\u0002\]/g, '[[$1]]') : text
}

/** The encoded link a text begins with, as the editor's Markdown reader takes it. */
export function encodedNoteLinkAt(src: string): NoteLink | null {
  if (!src.startsWith(placeholderOpen)) return null
  const close = src.indexOf(placeholderClose, 2)
  if (close < 0) return null
  return linkBody(src, 2, close, src.slice(0, close + 2))
}

// "type:id|label" between `from` and `to`, read by the same rules as a written link.
function linkBody(text: string, from: number, to: number, raw: string): NoteLink | null {
  let index = from
  while (index < to && isLowerLetter(text.charCodeAt(index))) index += 1
  const type = text.slice(from, index)
  if (!isNoteLinkType(type) || text.charCodeAt(index) !== 58) return null
  const idStart = ++index
  let code = text.charCodeAt(index)
  while (index < to && code !== pipe && code !== closing && !isSpace(code)) code = text.charCodeAt(++index)
  if (index === idStart || index >= to || code !== pipe) return null
  const id = text.slice(idStart, index)
  const labelStart = ++index
  code = text.charCodeAt(index)
  while (index < to && code !== closing && code !== lineBreak) code = text.charCodeAt(++index)
  if (index !== to || index === labelStart) return null
  return { type, id, label: text.slice(labelStart, to).trim(), raw }
}

/** The editor's reading of a text's links: the encoding, then each encoded link at its place. */
export function editorNoteLinkScan(text: string): number {
  const encoded = encodeNoteLinks(text)
  let found = 0
  for (let at = encoded.indexOf(placeholderOpen); at >= 0; at = encoded.indexOf(placeholderOpen, at + 2)) {
    if (encodedNoteLinkAt(encoded.slice(at))) found += 1
  }
  return found
}
