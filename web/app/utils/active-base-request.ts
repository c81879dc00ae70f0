import { serviceTransport } from '../../shell/http'
import { bearerHeaders, requestAddress } from './service-address'
import { StaleServiceProfileResponseError } from './service-errors'

// Downloads and uploads that go straight to the active profile's service with only its bearer
// header, outside the JSON client. An answer that arrives after the active profile changed is
// never used.

export interface ActiveBase {
  profileId: string | null
  /** The service base URL, trailing slashes removed. */
  endpoint: string
  token: string | null
}

export async function activeBaseFetch(current: () => ActiveBase, path: string, init: RequestInit = {}): Promise<Response> {
  const sent = current()
  const response = await serviceTransport()(requestAddress(sent.endpoint, path), {
    ...init, headers: { ...bearerHeaders(sent.token), ...(init.headers as Record<string, string> | undefined) },
  })
  const now = current()
  if (now.profileId !== sent.profileId || now.endpoint !== sent.endpoint) {
    void response.body?.cancel().catch(() => {})
    throw new StaleServiceProfileResponseError(sent.profileId ?? 'unconfigured')
  }
  return response
}

/** The service's `error` sentence from a JSON error body, else `fallback`. */
export async function answerErrorText(response: Response, fallback: string): Promise<string> {
  try {
    const body = await response.json() as { error?: unknown }
    return typeof body?.error === 'string' && body.error.trim() ? body.error : fallback
  } catch {
    return fallback
  }
}
