const longestTitle = 200

/** A note's title from its text: the first non-empty line, cut at a word with "…" past 200 characters. */
export function noteTitleFromText(text: string): string {
  const line = text.split(/\r?\n/u).map(part => part.trim()).find(Boolean) ?? text.trim()
  if (line.length <= longestTitle) return line
  const head = line.slice(0, longestTitle - 1)
  const space = head.lastIndexOf(' ')
  return `${space >= 100 ? head.slice(0, space) : head.slice(0, 100)}…`
}
