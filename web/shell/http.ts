import { invoke, isDesktopShell } from './bridge'

// A fetch that goes through the desktop shell's HTTP module (and so its fetch scope); in a browser
// the browser's own fetch.

interface ResponseHead {
  status: number
  statusText: string
  headers: Array<[string, string]>
  url: string
  rid: number
}

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index)
  return bytes
}

function encodeBase64(bytes: Uint8Array): string {
  let binary = ''
  for (const byte of bytes) binary += String.fromCharCode(byte)
  return btoa(binary)
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError')
}

function bodyStream(rid: number, signal: AbortSignal | null | undefined): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (signal?.aborted) {
        await invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {})
        return controller.error(abortError(signal))
      }
      const chunk = await invoke<{ data: string, end: boolean }>('plugin:http|fetch_read_body', { rid })
      if (chunk.data) controller.enqueue(decodeBase64(chunk.data))
      if (chunk.end) controller.close()
    },
    async cancel() {
      await invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {})
    },
  })
}

const noBodyStatuses = new Set([101, 204, 205, 304])

export async function shellFetch(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const request = new Request(input, init)
  const signal = init.signal ?? null
  if (signal?.aborted) throw abortError(signal)
  const body = request.body ? new Uint8Array(await request.arrayBuffer()) : undefined
  const rid = await invoke<number>('plugin:http|fetch', {
    method: request.method,
    url: request.url,
    headers: [...request.headers.entries()],
    ...(body ? { bodyBase64: encodeBase64(body) } : {}),
  })
  const cancel = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {})
  signal?.addEventListener('abort', cancel, { once: true })
  try {
    const sending = invoke<ResponseHead>('plugin:http|fetch_send', { rid })
    const head = await (signal
      ? Promise.race([sending, new Promise<never>((_resolve, reject) => signal.addEventListener('abort', () => reject(abortError(signal)), { once: true }))])
      : sending)
    const hasBody = !noBodyStatuses.has(head.status) && request.method !== 'HEAD'
    if (!hasBody) await invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {})
    const response = new Response(hasBody ? bodyStream(rid, signal) : null, { status: head.status, statusText: head.statusText, headers: head.headers })
    Object.defineProperty(response, 'url', { value: head.url })
    return response
  } finally {
    signal?.removeEventListener('abort', cancel)
  }
}

/** The transport of service requests in this window. */
export function serviceTransport(): typeof globalThis.fetch {
  return isDesktopShell() ? (shellFetch as typeof globalThis.fetch) : globalThis.fetch.bind(globalThis)
}
