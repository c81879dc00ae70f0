import type { DecisionOption } from './decision-helpers'

// Whether an answer the service describes may be sent from here. The request goes through the
// client that carries the session, so only a path inside the API, with a plain method and an
// object body, is sent: an absolute address, "//host", "/\host" or a "." or ".." segment (also
// percent-encoded) would take the session somewhere else.

export interface DecisionRequest {
  path: string
  method: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE'
  body?: Record<string, unknown>
}

const methods = new Set(['GET', 'POST', 'PUT', 'PATCH', 'DELETE'])
// eslint-disable-next-line no-control-regex
const controlCharacter = /[\u0000-\u001f\u007f]/

function decoded(segment: string): string | null {
  try {
    return decodeURIComponent(segment)
  } catch {
    return null
  }
}

function climbs(pathPart: string): boolean {
  for (const segment of pathPart.split('/')) {
    const plain = decoded(segment)
    if (plain === null || controlCharacter.test(plain)) return true
    if (plain.split(/[/\\]/).some(part => part === '.' || part === '..')) return true
  }
  return false
}

/** The request that answers an option, or null when it cannot be sent from here. */
export function decisionAnswerRequest(option: Pick<DecisionOption, 'answer'> | null | undefined): DecisionRequest | null {
  const answer = option?.answer as { path?: unknown, method?: unknown, body?: unknown } | undefined
  if (!answer || typeof answer !== 'object') return null
  const { path, method, body } = answer
  if (typeof path !== 'string' || !path.startsWith('/') || path.startsWith('//') || path.startsWith('/\\')) return null
  if (controlCharacter.test(path) || path.includes('\\')) return null
  if (/^[a-z][a-z\d+.-]*:/i.test(path.slice(1))) return null
  const pathPart = path.split(/[?#]/, 1)[0]!
  if (climbs(pathPart)) return null
  if (typeof method !== 'string' || !methods.has(method.toUpperCase())) return null
  if (body !== undefined && body !== null && (typeof body !== 'object' || Array.isArray(body))) return null
  const request: DecisionRequest = { path, method: method.toUpperCase() as DecisionRequest['method'] }
  if (body !== undefined && body !== null) request.body = body as Record<string, unknown>
  return request
}
