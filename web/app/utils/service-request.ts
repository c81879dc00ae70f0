import { createFetch, type FetchContext, type FetchOptions } from 'ofetch'
import { requestAddress, sharesEndpointOrigin } from './service-address'

// The one request path of every service entry point: base address, session headers, JSON bodies,
// and the single immediate retry of reading requests.

export const activeProfileRetryStatuses = [408, 409, 425, 500, 502, 503, 504]
export const profileRetryStatuses = [408, 409, 425, 429, 500, 502, 503, 504]

export type Transport = typeof globalThis.fetch

/** Where a request goes and which session it carries, read when the request is prepared. */
export interface RequestTarget {
  profileId: string | null
  endpoint: string
  token: string | null
  teamId: string | null
}

export interface ServiceRequestOptions {
  method?: string
  query?: Record<string, unknown>
  body?: Record<string, unknown> | unknown[] | BodyInit | null
  headers?: HeadersInit
  responseType?: 'json' | 'text' | 'blob' | 'arrayBuffer' | 'stream'
  timeout?: number
  signal?: AbortSignal
}

/** What was sent; `authorization` is the header value actually sent, or null. */
export interface SentRequest {
  profileId: string | null
  endpoint: string
  authorization: string | null
}

export interface ServiceRequestHooks {
  /** Called once per attempt before it is sent. */
  prepared?(sent: SentRequest): void
  /** Called for every answer, before any error handling; may throw to replace the result. */
  answered?(sent: SentRequest, context: FetchContext): void
}

export type ServiceRequest = <T = unknown>(path: string, options?: ServiceRequestOptions) => Promise<T>

function attemptSignal(caller: AbortSignal | undefined, timeout: number | undefined): AbortSignal | undefined {
  // A fresh timer per attempt, so a retry after a timeout gets its own time. A caller's cancel
  // surfaces as AbortError (never retried), the timer's as TimeoutError (retried).
  const signals = [caller, timeout ? AbortSignal.timeout(timeout) : undefined].filter((signal): signal is AbortSignal => !!signal)
  if (signals.length === 0) return undefined
  return signals.length === 1 ? signals[0] : AbortSignal.any(signals)
}

export function createServiceRequest(
  transport: Transport,
  target: () => RequestTarget,
  retryStatusCodes: number[],
  hooks: ServiceRequestHooks = {},
): ServiceRequest {
  const client = createFetch({ fetch: transport })
  return async function request<T>(path: string, options: ServiceRequestOptions = {}): Promise<T> {
    const { timeout, signal, headers, query, ...rest } = options
    const fetchOptions: FetchOptions = {
      ...rest,
      retryStatusCodes,
      retryDelay: 0,
      onRequest(context) {
        const current = target()
        const address = requestAddress(current.endpoint, String(path))
        context.request = address
        // The query goes on again at every attempt: the address is rebuilt for each.
        context.options.query = query
        const sent = new Headers(headers)
        sent.delete('X-Quorbital-Team-Id')
        const ownOrigin = sharesEndpointOrigin(address, current.endpoint)
        if (ownOrigin && current.token) sent.set('Authorization', `Bearer ${current.token}`)
        const authorization = sent.get('Authorization')
        if (ownOrigin && current.teamId) sent.set('X-Quorbital-Team-Id', current.teamId)
        context.options.headers = sent
        context.options.signal = attemptSignal(signal, timeout)
        const record = { profileId: current.profileId, endpoint: current.endpoint, authorization }
        sentRequests.set(context.options, record)
        hooks.prepared?.(record)
      },
      onResponse(context) {
        const record = sentRequests.get(context.options)
        if (record) hooks.answered?.(record, context)
      },
    }
    return client<T>(path, fetchOptions as FetchOptions<'json'>) as Promise<T>
  }
}

const sentRequests = new WeakMap<object, SentRequest>()
