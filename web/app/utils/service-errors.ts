/** A response that arrived after the active service profile changed; callers drop it silently. */
export class StaleServiceProfileResponseError extends Error {
  constructor(profileId: string) {
    super(`The service profile changed before its response completed (${profileId})`)
    this.name = 'StaleServiceProfileResponseError'
  }
}

export const sessionErrorCodes: ReadonlySet<string> = new Set([
  'unauthorized', 'identity_invalid', 'service_session_invalid', 'service_session_expired', 'service_session_revoked',
])

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0
}

/** The text to show for a failed service call. */
export function apiErrorText(error: unknown, fallback: string): string {
  const data = (error as { data?: unknown } | null)?.data
  if (typeof data === 'object' && data !== null) {
    const { error: short, details } = data as Record<string, unknown>
    if (nonEmptyText(short)) return nonEmptyText(details) ? `${short}: ${details}` : short
  }
  if (error instanceof Error && error.message) return error.message
  return fallback
}

/** The machine code of a service error body, when it has one. */
export function serviceErrorCode(data: unknown): string | undefined {
  const code = typeof data === 'object' && data !== null ? (data as Record<string, unknown>).code : undefined
  return typeof code === 'string' ? code : undefined
}
