// A unified diff read line by line into rows with their old and new line numbers.

export type DiffLineKind = 'hunk' | 'meta' | 'note' | 'add' | 'delete' | 'context'

export interface DiffLine {
  kind: DiffLineKind
  text: string
  oldNumber: number | null
  newNumber: number | null
}

export interface ParsedDiff {
  lines: DiffLine[]
  added: number
  deleted: number
  binary: boolean
}

const hunkHeader = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/

export function parseUnifiedDiff(diff: string): ParsedDiff {
  const source = diff.endsWith('\n') ? diff.slice(0, -1) : diff
  const lines: DiffLine[] = []
  let added = 0
  let deleted = 0
  let binary = false
  if (source === '') return { lines, added, deleted, binary }
  let inHunk = false
  let oldLine = 0
  let newLine = 0
  for (const raw of source.split('\n')) {
    const text = raw.endsWith('\r') ? raw.slice(0, -1) : raw
    if (text.startsWith('Binary files ') && text.endsWith(' differ')) binary = true
    const header = hunkHeader.exec(text)
    if (header) {
      inHunk = true
      oldLine = Number(header[1])
      newLine = Number(header[2])
      lines.push({ kind: 'hunk', text, oldNumber: null, newNumber: null })
    } else if (text.startsWith('diff --git')) {
      inHunk = false
      lines.push({ kind: 'meta', text, oldNumber: null, newNumber: null })
    } else if (!inHunk) {
      lines.push({ kind: 'meta', text, oldNumber: null, newNumber: null })
    } else if (text.startsWith('\\')) {
      lines.push({ kind: 'note', text, oldNumber: null, newNumber: null })
    } else if (text.startsWith('+')) {
      added += 1
      lines.push({ kind: 'add', text: text.slice(1), oldNumber: null, newNumber: newLine++ })
    } else if (text.startsWith('-')) {
      deleted += 1
      lines.push({ kind: 'delete', text: text.slice(1), oldNumber: oldLine++, newNumber: null })
    } else {
      lines.push({ kind: 'context', text: text.startsWith(' ') ? text.slice(1) : text, oldNumber: oldLine++, newNumber: newLine++ })
    }
  }
  return { lines, added, deleted, binary }
}

export function diffSign(kind: DiffLineKind): string {
  if (kind === 'add') return '+'
  if (kind === 'delete') return '-'
  if (kind === 'context') return ' '
  return ''
}
