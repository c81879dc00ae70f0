// Debug data of a model call turned into Markdown: JSON hidden in texts becomes fenced blocks, and
// each fence is longer than any run of backticks inside it.

export const unserializable = '[Unserializable value]'

export function rawJson(value: unknown): string {
  try {
    return JSON.stringify(value, null, 2) ?? unserializable
  } catch {
    return unserializable
  }
}

export function fenced(text: string, language = 'json'): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map(run => run.length))
  const fence = '`'.repeat(Math.max(3, longest + 1))
  return `${fence}${language}\n${text}\n${fence}`
}

/** A text holding JSON, decoded up to ten times while it stays a text. */
export function decodedJson(value: unknown): unknown {
  let current = value
  for (let round = 0; round < 10 && typeof current === 'string'; round += 1) {
    const text = current.trim()
    if (!text) break
    try {
      current = JSON.parse(text)
    } catch {
      break
    }
  }
  return current
}

// The end of the bracketed value opening at `start`, matching brackets outside strings; -1 when none.
function matchingEnd(text: string, start: number): number {
  const closing: string[] = []
  let inString = false
  for (let index = start; index < text.length; index += 1) {
    const char = text[index]!
    if (inString) {
      if (char === '\\') index += 1
      else if (char === '"') inString = false
      continue
    }
    if (char === '"') inString = true
    else if (char === '{') closing.push('}')
    else if (char === '[') closing.push(']')
    else if (char === '}' || char === ']') {
      if (closing.pop() !== char) return -1
      if (closing.length === 0) return index
    }
  }
  return -1
}

/** Every embedded JSON object or array of a text replaced by a fenced block. */
export function embeddedJsonBlocks(text: string): string {
  let result = ''
  let index = 0
  while (index < text.length) {
    const char = text[index]!
    if (char === '{' || char === '[') {
      const end = matchingEnd(text, index)
      if (end > index) {
        const candidate = text.slice(index, end + 1)
        try {
          const parsed: unknown = JSON.parse(candidate)
          if (parsed !== null && typeof parsed === 'object') {
            result += `\n\n${fenced(rawJson(parsed))}\n\n`
            index = end + 1
            continue
          }
        } catch {
          // Not JSON: kept as written.
        }
      }
    }
    result += char
    index += 1
  }
  return result
}

export function contentMarkdown(content: unknown): string {
  const decoded = decodedJson(content)
  if (decoded !== null && typeof decoded === 'object') return fenced(rawJson(decoded))
  if (typeof decoded === 'string') return embeddedJsonBlocks(decoded)
  if (decoded === null || decoded === undefined) return ''
  return String(decoded)
}

export function contextMarkdown(context: unknown): string {
  if (typeof context === 'string') return context
  if (context === null || context === undefined) return ''
  return fenced(rawJson(context))
}

export interface DebugToolCall { id: string, label: string, answer: string | null }
export interface DebugMessage { role: string, content: string, toolCalls: DebugToolCall[] }

interface RawMessage { role?: unknown, content?: unknown, tool_calls?: unknown, tool_call_id?: unknown }
const isRecord = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)

/** The shown messages of each request: system and tool messages left out, tool answers under their calls. */
export function requestMessages(requests: unknown): DebugMessage[][] {
  if (!Array.isArray(requests)) return []
  return requests.map((request) => {
    const messages = (isRecord(request) && Array.isArray(request.messages) ? request.messages : []).filter(isRecord) as RawMessage[]
    const answers = new Map(messages.filter(message => message.role === 'tool' && typeof message.tool_call_id === 'string').map(message => [message.tool_call_id as string, contentMarkdown(message.content)]))
    return messages.filter(message => message.role !== 'system' && message.role !== 'tool').map((message): DebugMessage => ({
      role: String(message.role ?? '').toUpperCase(),
      content: contentMarkdown(message.content),
      toolCalls: message.role === 'assistant' && Array.isArray(message.tool_calls)
        ? message.tool_calls.filter(isRecord).map((call, index) => {
            const fn = isRecord(call.function) ? call.function : {}
            const id = typeof call.id === 'string' ? call.id : `call-${index}`
            const name = typeof fn.name === 'string' && fn.name ? fn.name : 'Tool call'
            return { id, label: `${name}(${rawJson(decodedJson(fn.arguments ?? {})).replace(/\s*\n\s*/g, ' ')})`, answer: answers.get(id) ?? null }
          })
        : [],
    }))
  })
}
