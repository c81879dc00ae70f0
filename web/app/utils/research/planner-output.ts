// The output of a task run's planner: prose with JSON values (plans, todos) in it, some of them
// still being written. The scan finds the values, keeps the prose between them and says when a
// value is unfinished or broken.

export type PlannerPart =
  | { kind: 'text', text: string }
  | { kind: 'notice', notice: 'streaming' | 'unparsable' }
  | { kind: 'value', value: Record<string, unknown> | unknown[] }

const fenceOpener = /`{3,}[ \t]*(?:json)?[ \t]*$/i
const fenceCloser = /^[ \t]*\r?\n?[ \t]*`{3,}/

/** The index of the bracket closing the one at `start`, brackets in double-quoted strings ignored; -1 when unclosed. */
export function matchingBracket(text: string, start: number): number {
  let depth = 0
  let inString = false
  for (let index = start; index < text.length; index += 1) {
    const char = text[index]
    if (inString) {
      if (char === '\\') index += 1
      else if (char === '"') inString = false
    } else if (char === '"') {
      inString = true
    } else if (char === '{' || char === '[') {
      depth += 1
    } else if (char === '}' || char === ']') {
      depth -= 1
      if (depth === 0) return index
    }
  }
  return -1
}

function looksLikeJson(before: string, text: string, start: number): boolean {
  if (before.trim() === '' || fenceOpener.test(before.trimEnd()) || /(?:output|response|plan)\s*:\s*$/i.test(before)) return true
  const first = text.slice(start + 1).match(/\S/)?.[0]
  return text[start] === '{' ? first === '"' : first === '{' || first === ']'
}

function parsed(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

/** The parts of a planner output, or null when it holds no JSON value (shown then as it is). */
export function scanPlannerOutput(text: string): PlannerPart[] | null {
  const parts: PlannerPart[] = []
  let found = false
  let textStart = 0
  const pushText = (end: number) => {
    const piece = text.slice(textStart, end).trimEnd().replace(fenceOpener, '').trim()
    if (piece) parts.push({ kind: 'text', text: piece })
  }
  let index = 0
  while (index < text.length) {
    const char = text[index]
    if (char !== '{' && char !== '[') {
      index += 1
      continue
    }
    const looks = looksLikeJson(text.slice(textStart, index), text, index)
    const end = matchingBracket(text, index)
    if (end < 0) {
      if (!looks) {
        index += 1
        continue
      }
      pushText(index)
      parts.push({ kind: 'notice', notice: 'streaming' })
      return parts
    }
    const value = parsed(text.slice(index, end + 1))
    if (value === undefined && !looks) {
      index += 1
      continue
    }
    if (value !== undefined && (typeof value !== 'object' || value === null)) {
      index += 1
      continue
    }
    pushText(index)
    found = true
    parts.push(value === undefined ? { kind: 'notice', notice: 'unparsable' } : { kind: 'value', value: value as Record<string, unknown> | unknown[] })
    index = end + 1
    const closer = text.slice(index).match(fenceCloser)
    if (closer) index += closer[0].length
    textStart = index
  }
  if (!found) return null
  pushText(text.length)
  return parts
}

export const plannerLabelKeys = [
  'todos', 'title', 'description', 'state', 'reason', 'verification', 'completionVerification', 'completionCondition',
  'evidenceRequirements', 'acceptableEvidence', 'expectation', 'condition', 'requirementRefs', 'scope', 'skills',
  'clarification', 'question', 'choices', 'recommendedChoice', 'unmet', 'pattern', 'key', 'extractor',
] as const

/** A key without a catalogue label: split at case changes and underscores, a capital first letter. */
export function keyLabel(key: string): string {
  const words = key.replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/_/g, ' ').trim().toLowerCase()
  return words.charAt(0).toUpperCase() + words.slice(1)
}
