// Removes secrets from a text before it leaves the page. Close to the native log writer's rules,
// with API keys and invitation tokens added.

const keyWords = [
  'password', 'passwd', 'token', 'access[_-]?token', 'refresh[_-]?token', 'authorization', 'secret',
  'private[_-]?key', 'ticket', 'last[_-]?event[_-]?id', 'flow[_-]?id', 'fingerprint', 'api[_-]?key',
].join('|')

const quotedValue = String.raw`"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'`

const rules: ReadonlyArray<readonly [RegExp, string]> = [
  [/\bBearer\s+[A-Za-z0-9._~+/-]+/gi, 'Bearer [REDACTED]'],
  [new RegExp(String.raw`(["']?(?:${keyWords})["']?\s*:\s*)(?:${quotedValue}|[^,\s;}]+)`, 'gi'), '$1"[REDACTED]"'],
  [new RegExp(String.raw`(\b(?:${keyWords})\s*[:=]\s*)(?:${quotedValue}|[^\s,;]+)`, 'gi'), '$1[REDACTED]'],
  [/([?&](?:code|state|token|access_token|refresh_token|ticket|lastEventId|flow_id|invite|api_key)=)[^&\s]*/gi, '$1[REDACTED]'],
  [/-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z0-9 ]*PRIVATE KEY-----/g, '[REDACTED PRIVATE KEY]'],
]

export function redact(text: string): string {
  return rules.reduce((current, [pattern, replacement]) => current.replace(pattern, replacement), text)
}
