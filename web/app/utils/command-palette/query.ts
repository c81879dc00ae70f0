// What the palette's search text asks for: the shortcut table, commands only, or a search that may
// be limited to projects whose name holds a word.

export interface PaletteQuery {
  mode: 'shortcuts' | 'commands' | 'search'
  /** The text to match and search, without the ">" or the "@" mention. */
  text: string
  /** The lower-cased word of an "@" mention, or empty. */
  projectWord: string
}

const mention = /(^|\s)@(\S+)/

export function parsePaletteQuery(raw: string): PaletteQuery {
  const trimmed = raw.trim()
  if (trimmed === '?') return { mode: 'shortcuts', text: '', projectWord: '' }
  if (trimmed.startsWith('>')) return { mode: 'commands', text: trimmed.slice(1).trim(), projectWord: '' }
  const found = mention.exec(trimmed)
  if (!found) return { mode: 'search', text: trimmed, projectWord: '' }
  const text = `${trimmed.slice(0, found.index)}${found[1]}${trimmed.slice(found.index + found[0].length)}`.replace(/\s+/g, ' ').trim()
  return { mode: 'search', text, projectWord: found[2]!.toLowerCase() }
}

/** Every space-separated word of the query, lower-cased, is contained in the text. */
export function wordsMatch(query: string, text: string): boolean {
  const haystack = text.toLowerCase()
  return query.toLowerCase().split(/\s+/).filter(Boolean).every(word => haystack.includes(word))
}

/** The text a query sends to the services: the text, else the project word; nothing for commands and shortcuts. */
export function searchTextOf(query: PaletteQuery): string {
  if (query.mode !== 'search') return ''
  return query.text || query.projectWord
}
