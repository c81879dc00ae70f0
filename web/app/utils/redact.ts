// Removes secrets from a text before it leaves the page. Close to the native log writer's rules,
// with API keys and invitation tokens added; the last four rules (URL passwords, basic
// credentials, secret members of escaped JSON, JSON Web Tokens) are the native ones.

const keyWords = [
  'password', 'passwd', 'token', 'access[_-]?token', 'refresh[_-]?token', 'authorization', 'secret',
  'private[_-]?key', 'ticket', 'last[_-]?event[_-]?id', 'flow[_-]?id', 'fingerprint', 'api[_-]?key',
].join('|')

const quotedValue = String.raw`"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'`
// A string inside escaped JSON: \"…\", where an escaped quote of its own is \\\".
const escapedQuotedValue = String.raw`\\"(?:\\\\\\"|[^"\\]|\\[^"])*\\"`

// The word in any case, for a pattern whose other words keep theirs.
function caseless(word: string): string {
  return [...word].map((letter) => `[${letter.toUpperCase()}${letter.toLowerCase()}]`).join('')
}

const rules: ReadonlyArray<readonly [RegExp, string]> = [
  [/\bBearer\s+[A-Za-z0-9._~+/-]+/gi, 'Bearer [REDACTED]'],
  [new RegExp(String.raw`(["']?(?:${keyWords})["']?\s*:\s*)(?:${quotedValue}|[^,\s;}]+)`, 'gi'), '$1"[REDACTED]"'],
  [new RegExp(String.raw`(\b(?:${keyWords})\s*[:=]\s*)(?:${quotedValue}|[^\s,;]+)`, 'gi'), '$1[REDACTED]'],
  [/([?&](?:code|state|token|access_token|refresh_token|ticket|lastEventId|flow_id|invite|api_key)=)[^&\s]*/gi, '$1[REDACTED]'],
  [/-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z0-9 ]*PRIVATE KEY-----/g, '[REDACTED PRIVATE KEY]'],
  [/\b([a-z][a-z0-9+.-]*:\/\/[^/?#\s:@]+:)[^/?#\s@]+@/gi, '$1[REDACTED]@'],
  [new RegExp(String.raw`\b(Basic\s+|${caseless('authorization')}["']?\s*[:=]\s*"?\[REDACTED\]"?\s+)[A-Za-z0-9+/]+=*`, 'g'), '$1[REDACTED]'],
  [new RegExp(String.raw`((?:${keyWords})\\"\s*:\s*)(?:${escapedQuotedValue}|[^,\s;}\\]+)`, 'gi'), '$1\\"[REDACTED]\\"'],
  [/\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]*/g, '[REDACTED JWT]'],
]

export function redact(text: string): string {
  return rules.reduce((current, [pattern, replacement]) => current.replace(pattern, replacement), text)
}
