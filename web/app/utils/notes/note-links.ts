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
const isSpace = (char: string) => /\s/.test(char)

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
  while (index < text.length && text[index] !== '|' && text[index] !== ']' && !isSpace(text[index]!)) index += 1
  if (index === idStart || text[index] !== '|') return { resume: Math.max(index, start + 2) }
  const id = text.slice(idStart, index)
  const labelStart = ++index
  while (index < text.length && text[index] !== ']' && text[index] !== '\n') index += 1
  if (index === labelStart) return { resume: index }
  if (text[index] !== ']' || text[index + 1] !== ']') return { resume: index }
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
