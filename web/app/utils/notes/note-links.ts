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

function isSpace(code: number): boolean {
  if (code === 32 || (code >= 9 && code <= 13)) return true
  return code > 127 && /\s/.test(String.fromCharCode(code))
}

// Whether a character may stand in a link's id: anything but "|", "]" and white space. Printable
// ASCII, nearly every id character, is decided by two comparisons.
function isIdCharacter(code: number): boolean {
  if (code > 32 && code < 127) return code !== pipe && code !== closing
  return !Number.isNaN(code) && !isSpace(code)
}

// The link type written from `at` to just before `end`, compared by character codes.
function typeBetween(text: string, at: number, end: number): NoteLinkType | null {
  switch (end - at) {
    case 4:
      if (text.charCodeAt(at) === 110) return text.charCodeAt(at + 1) === 111 && text.charCodeAt(at + 2) === 116 && text.charCodeAt(at + 3) === 101 ? 'note' : null
      return text.charCodeAt(at) === 116 && text.charCodeAt(at + 1) === 97 && text.charCodeAt(at + 2) === 115 && text.charCodeAt(at + 3) === 107 ? 'task' : null
    case 9: return text.startsWith('milestone', at) ? 'milestone' : null
    case 13: return text.startsWith('specification', at) ? 'specification' : null
    default: return null
  }
}

export function isNoteLinkType(type: string): type is NoteLinkType {
  return (noteLinkTypes as readonly string[]).includes(type)
}

// Where the last link found lies, by offsets into the text; one is reused for a whole scan, so
// finding a link allocates nothing until a caller takes its strings. It also remembers the next "]"
// and line break ahead, so each is searched for once per stretch of text, not once per "[[".
interface LinkSpan {
  type: NoteLinkType
  idStart: number
  idEnd: number
  /** The label without its surrounding white space. */
  labelStart: number
  labelEnd: number
  end: number
  nextClosing: number
  nextBreak: number
}

const newSpan = (): LinkSpan => ({ type: 'note', idStart: 0, idEnd: 0, labelStart: 0, labelEnd: 0, end: 0, nextClosing: -1, nextBreak: -1 })

// The first "]" at or after `from` (the text's length when none follows).
function closingAfter(text: string, from: number, span: LinkSpan): number {
  if (span.nextClosing < from) {
    const found = text.indexOf(']', from)
    span.nextClosing = found < 0 ? text.length : found
  }
  return span.nextClosing
}

// The first of "]" and line break at or after `from` (the text's length when neither follows).
function labelStop(text: string, from: number, span: LinkSpan): number {
  closingAfter(text, from, span)
  if (span.nextBreak < from) {
    const found = text.indexOf('\n', from)
    span.nextBreak = found < 0 ? text.length : found
  }
  return Math.min(span.nextClosing, span.nextBreak)
}

function trimInto(text: string, from: number, to: number, span: LinkSpan): void {
  while (from < to && isSpace(text.charCodeAt(from))) from += 1
  while (to > from && isSpace(text.charCodeAt(to - 1))) to -= 1
  span.labelStart = from
  span.labelEnd = to
}

// A link with one of the link types where the pattern's `lastIndex` stands; the same rules as the
// reading in `nextNoteLink` (an id without "|", "]" or white space; a label up to the first "]" or
// line break, closed by "]]"), so a failing opening reads no further than its own id and line.
const linkAtStart = /\[\[(?:note|specification|milestone|task):[^|\]\s]+\|[^\]\n]+\]\]/y

// The link type of a matched link starting at `at`: each type is told by its first letter.
function typeOfMatchedLink(text: string, at: number): NoteLinkType {
  const first = text.charCodeAt(at + 2)
  return first === 110 ? 'note' : first === 116 ? 'task' : first === 109 ? 'milestone' : 'specification'
}

// How near the first "]" or line break must lie for an opening to be read in one match. Every
// closed link's stop lies within its label; a farther stop is left to the reading that passes a long
// unclosed stretch at once, so no match ever reads more than this far.
const shortLinkReach = 256

// The link starting at `start` read in one match, its offsets in `span`; false when there is none
// or its stop lies too far for one match.
function readShortLink(text: string, start: number, span: LinkSpan): boolean {
  if (labelStop(text, start, span) - start > shortLinkReach) return false
  linkAtStart.lastIndex = start
  if (!linkAtStart.test(text)) return false
  const end = linkAtStart.lastIndex
  span.type = typeOfMatchedLink(text, start)
  span.idStart = start + 3 + span.type.length
  span.idEnd = text.indexOf('|', span.idStart)
  trimInto(text, span.idEnd + 1, end - 2, span)
  span.end = end
  return true
}

// The start of the first link at or after `from`, its offsets in `span`; -1 when there is none.
// A label that meets a line break or the end of the text without "]]" fails every link starting
// before that point, so the search resumes there: the whole text is read once, however many "[["
// it holds. With no "]" left, no link can close.
function nextNoteLink(text: string, from: number, span: LinkSpan): number {
  for (;;) {
    const start = text.indexOf('[[', from)
    if (start < 0 || closingAfter(text, start, span) === text.length) return -1
    if (readShortLink(text, start, span)) return start
    let index = start + 2
    while (index < text.length && isLowerLetter(text.charCodeAt(index))) index += 1
    const typeEnd = index
    if (typeEnd === start + 2 || text.charCodeAt(index) !== 58) {
      from = start + 1
      continue
    }
    const idStart = ++index
    let code = text.charCodeAt(index)
    while (isIdCharacter(code)) code = text.charCodeAt(++index)
    if (index === idStart || code !== pipe) {
      from = Math.max(start + 1, index - 1)
      continue
    }
    const idEnd = index
    const labelStart = index + 1
    index = labelStop(text, labelStart, span)
    if (index === labelStart || text.charCodeAt(index) !== closing || text.charCodeAt(index + 1) !== closing) {
      from = Math.max(start + 1, index - 1)
      continue
    }
    const type = typeBetween(text, start + 2, typeEnd)
    if (!type) {
      from = index + 1
      continue
    }
    span.type = type
    span.idStart = idStart
    span.idEnd = idEnd
    trimInto(text, labelStart, index, span)
    span.end = index + 2
    return start
  }
}

function linkFrom(text: string, start: number, span: LinkSpan): FoundNoteLink {
  const raw = text.slice(start, span.end)
  return { type: span.type, id: text.slice(span.idStart, span.idEnd), label: text.slice(span.labelStart, span.labelEnd), raw, start, end: span.end }
}

/** Every link of a text, in order. */
export function findNoteLinks(text: string): FoundNoteLink[] {
  const found: FoundNoteLink[] = []
  const span = newSpan()
  for (let start = nextNoteLink(text, 0, span); start >= 0; start = nextNoteLink(text, span.end, span)) found.push(linkFrom(text, start, span))
  return found
}

/** The link the text begins with, or null. */
export function parseNoteLink(text: string): NoteLink | null {
  if (!text.startsWith('[[')) return null
  const span = newSpan()
  if (nextNoteLink(text, 0, span) !== 0) return null
  const { type, id, label, raw } = linkFrom(text, 0, span)
  return { type, id, label, raw }
}

export function cleanLinkLabel(label: string): string {
  return label.replace(/[\]|\r\n]+/g, ' ').replace(/\s+/g, ' ').trim()
}

export function formatNoteLink(type: string, id: string, label: string): string {
  return `[[${type}:${id}|${cleanLinkLabel(label)}]]`
}

/** Every link replaced by its trimmed label: the text a search reads. */
export function stripNoteLinks(text: string): string {
  const span = newSpan()
  let result = ''
  let at = 0
  for (let start = nextNoteLink(text, 0, span); start >= 0; start = nextNoteLink(text, span.end, span)) {
    result += text.slice(at, start) + text.slice(span.labelStart, span.labelEnd)
    at = span.end
  }
  return at === 0 ? text : result + text.slice(at)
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

// The note editor reads links where its Markdown reader meets them, and no reading may go far,
// however many unclosed "[[" the text holds: a reading stops at the first "]" or line break after
// its opening. So when every opening has one within `shortLinkReach` characters, the text is handed
// over as it is. Otherwise every opening "[[type:" that does not begin a link (outside fenced code)
// is broken by a soft hyphen, "[\u00ad[type:", which shows nothing and keeps the text in one byte a
// character, and the reader passes it at once; links stay as written. A text already holding a
// broken opening is handed over as it is too, so writing the openings back never changes what the
// note held.
// The editor's Markdown may write either bracket escaped.
const brokenOpening = /(?<=\[)\u00ad(?=\\?\[)/g
const holdsBrokenOpening = (text: string) => text.includes('\u00ad') && /\[\u00ad\\?\[/.test(text)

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

const fencesOf = (text: string) => (text.includes('```') || text.includes('~~~') ? fencedRanges(text) : [])

// The fenced ranges of a text, read in rising order: `next` is the first range that may still
// reach the offsets yet to come.
interface FenceCursor { ranges: Array<[number, number]>, next: number }

const fenceCursor = (text: string): FenceCursor => ({ ranges: fencesOf(text), next: 0 })

// Whether an offset lies in fenced code; offsets are asked in rising order.
function inFence(fences: FenceCursor, offset: number): boolean {
  while (fences.next < fences.ranges.length && fences.ranges[fences.next]![1] < offset) fences.next += 1
  return fences.next < fences.ranges.length && fences.ranges[fences.next]![0] <= offset
}

// "[[" followed by lower-case letters and ":", which the reader would follow as far as a label.
const typedOpening = /\[\[(?=[a-z]+:)/g
const breakTypedOpenings = (piece: string) => piece.replace(typedOpening, '[\u00ad[')

// The text from `from` to `to`, a stretch holding no link, with every typed opening outside fenced
// code broken; stretches are asked in rising order.
function brokenStretch(text: string, from: number, to: number, fences: FenceCursor): string {
  let result = ''
  let at = from
  while (fences.next < fences.ranges.length) {
    const [start, end] = fences.ranges[fences.next]!
    if (start >= to) break
    if (end >= at) {
      const fenceStart = Math.max(at, start)
      const fenceEnd = Math.min(to, end + 1)
      result += breakTypedOpenings(text.slice(at, fenceStart)) + text.slice(fenceStart, fenceEnd)
      at = fenceEnd
      if (end + 1 > to) break
    }
    fences.next += 1
  }
  return result + breakTypedOpenings(text.slice(at, to))
}

// Whether the first "]" or line break after every "[[" from `first` on lies within reach, so the
// reader reads little from any opening, a link or not, and no "[[" lies before the stop of the one
// ahead of it (there the reading of all links, which takes "[[kind:a[[note:b|c]]" whole, and the
// editor's, which finds the link inside, would differ). The stops are searched for once per stretch.
function everyOpeningNearItsStop(text: string, first: number): boolean {
  const span = newSpan()
  let stop = -1
  for (let at = first; at >= 0; at = text.indexOf('[[', at + 1)) {
    if (at < stop) return false
    stop = labelStop(text, at, span)
    if (stop - at > shortLinkReach) return false
  }
  return true
}

export function encodeNoteLinks(text: string): string {
  let opening = text.indexOf('[[')
  if (opening < 0 || everyOpeningNearItsStop(text, opening) || holdsBrokenOpening(text)) return text
  const fences = fenceCursor(text)
  const span = newSpan()
  let link = nextNoteLink(text, 0, span)
  let result = ''
  let at = 0
  while (opening >= 0) {
    if (opening === link) {
      opening = text.indexOf('[[', span.end)
      link = nextNoteLink(text, span.end, span)
      continue
    }
    // No link begins from this opening up to the next link, so that stretch is broken in one go
    // (the next opening at or after its end is that link).
    const to = link < 0 ? text.length : link
    const stretch = brokenStretch(text, opening, to, fences)
    if (stretch.length > to - opening) {
      result += text.slice(at, opening) + stretch
      at = to
    }
    opening = link
  }
  return at === 0 ? text : result + text.slice(at)
}

/** The openings `encodeNoteLinks` broke written back as they were; only for a text it changed. */
export function decodeNoteLinks(text: string): string {
  return text.includes('\u00ad') ? text.replace(brokenOpening, '') : text
}

// A label as the text holds it between `from` and `to`, trimmed only when it begins or ends with
// white space.
function labelBetween(text: string, from: number, to: number): string {
  const label = text.slice(from, to)
  return isSpace(label.charCodeAt(0)) || isSpace(label.charCodeAt(label.length - 1)) ? label.trim() : label
}

/** The encoded link a text begins with, as the editor's Markdown reader takes it. */
export function encodedNoteLinkAt(src: string): NoteLink | null {
  if (src.charCodeAt(0) !== 91 || src.charCodeAt(1) !== 91) return null
  linkAtStart.lastIndex = 0
  if (!linkAtStart.test(src)) return null
  const end = linkAtStart.lastIndex
  const type = typeOfMatchedLink(src, 0)
  const idStart = 3 + type.length
  const bar = src.indexOf('|', idStart)
  return { type, id: src.slice(idStart, bar), label: labelBetween(src, bar + 1, end - 2), raw: src.slice(0, end) }
}

/**
 * The editor's reading of a text's links: the encoding, then each opening outside fenced code read
 * where it stands, a link taken whole.
 */
export function editorNoteLinkScan(text: string): number {
  const encoded = encodeNoteLinks(text)
  const fences = fenceCursor(encoded)
  let found = 0
  for (let at = encoded.indexOf('[['); at >= 0;) {
    const link = inFence(fences, at) ? null : encodedNoteLinkAt(encoded.slice(at))
    if (link) found += 1
    at = encoded.indexOf('[[', link ? at + link.raw.length : at + 1)
  }
  return found
}
