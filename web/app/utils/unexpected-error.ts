import type { MessageParameters } from '../../i18n/translate'

// What the card of an unexpected failure says about it.

type Translator = (key: string, parameters?: MessageParameters) => string

export interface UnexpectedErrorFacts {
  status?: number
  message: string
  request?: string
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value ? value : undefined
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {}
}

/** Status, message and request address of a failure: the body's error, else its message, else the failure's own. */
export function unexpectedErrorFacts(error: unknown): UnexpectedErrorFacts {
  const failure = record(error)
  const body = record(failure.data)
  const status = [failure.status, failure.statusCode, record(failure.response).status].find(
    (value): value is number => typeof value === 'number' && Number.isFinite(value),
  )
  const message = text(body.error) ?? text(body.message) ?? (error instanceof Error ? text(error.message) : undefined)
    ?? text(error) ?? 'Unknown error'
  const request = text(failure.request) ?? text(record(failure.response).url)
  return { ...(status !== undefined ? { status } : {}), message, ...(request ? { request } : {}) }
}

export interface UnexpectedErrorDetailLabels {
  while: string
  status: string
  error: string
  request: string
  at: string
}

/** The lines of the card's details, each only when known. */
export function unexpectedErrorDetails(
  facts: UnexpectedErrorFacts, operation: string | undefined, createdAt: string, labels: UnexpectedErrorDetailLabels,
): string[] {
  const lines: string[] = []
  if (operation) lines.push(`${labels.while}${operation}`)
  if (facts.status !== undefined) lines.push(`${labels.status}${facts.status}`)
  lines.push(`${labels.error}${facts.message}`)
  if (facts.request) lines.push(`${labels.request}${facts.request}`)
  lines.push(`${labels.at}${createdAt}`)
  return lines
}

/** The card's sentence: a service error with its status, else a failure of the app, and whether nothing changed. */
export function unexpectedErrorSentence(facts: UnexpectedErrorFacts, changedNothing: boolean, t: Translator): string {
  const first = facts.status !== undefined
    ? t('workspace.unexpected.serviceError', { status: facts.status })
    : t('workspace.unexpected.appError')
  return changedNothing ? `${first}${t('workspace.unexpected.nothingChanged')}` : first
}

/** The detail lines with their translated labels. */
export function unexpectedErrorDetailLines(facts: UnexpectedErrorFacts, operation: string | undefined, createdAt: string, t: Translator): string[] {
  return unexpectedErrorDetails(facts, operation, createdAt, {
    while: t('workspace.unexpected.while'),
    status: t('workspace.unexpected.status'),
    error: t('workspace.unexpected.error'),
    request: t('workspace.unexpected.request'),
    at: t('workspace.unexpected.at'),
  })
}
