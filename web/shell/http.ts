import { bytesInvoker, invoke, isDesktopShell } from './bridge'
import { encodeForm } from './multipart'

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

// Bytes per call of `String.fromCharCode`, well below the engines' argument limits.
const charCodeRun = 0x2000

export function encodeBase64(bytes: Uint8Array): string {
  const runs: string[] = []
  for (let start = 0; start < bytes.length; start += charCodeRun) {
    runs.push(String.fromCharCode.apply(null, bytes.subarray(start, start + charCodeRun) as unknown as number[]))
  }
  return btoa(runs.join(''))
}

/** Bytes of a request body per call to the native module; a larger body goes in several. */
export const bodyPieceBytes = 512 * 1024

/** Bytes of a request body per call where the shell takes them raw: no encoding, so larger pieces. */
export const rawBodyPieceBytes = 8 * 1024 * 1024

// The body after the request was opened, one piece at a time, so that a large upload never
// becomes one text and the window keeps drawing between pieces. Where the shell takes raw bytes
// each piece goes as they are; otherwise as Base64 text. A piece is read out of its blob first:
// the desktop's web engine fails on a blob as the body of a request to the shell's own scheme.
async function writeBody(rid: number, body: Blob, signal: AbortSignal | null | undefined): Promise<void> {
  const withBytes = bytesInvoker()
  const pieceBytes = withBytes ? rawBodyPieceBytes : bodyPieceBytes
  // The next piece is read while the current one crosses to the shell; a read left behind by a
  // failure is not reported.
  const read = (start: number) => {
    const reading = body.slice(start, start + pieceBytes).arrayBuffer().then(buffer => new Uint8Array(buffer))
    reading.catch(() => {})
    return reading
  }
  let next = read(0)
  for (let start = 0; start < body.size; start += pieceBytes) {
    if (signal?.aborted) throw abortError(signal)
    const piece = await next
    if (start + pieceBytes < body.size) next = read(start + pieceBytes)
    if (withBytes) await withBytes('plugin:http|fetch_write_body', { rid }, piece)
    else await invoke('plugin:http|fetch_write_body', { rid, data: encodeBase64(piece) })
  }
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
  // A form is encoded here: the engine's own encoding of a form with a file cannot be read back.
  const form = init.body instanceof FormData ? encodeForm(init.body) : undefined
  const kept = [...request.headers.entries()].filter(([name]) => !form || name.toLowerCase() !== 'content-type')
  const headers = form ? [...kept, ['content-type', form.contentType]] : kept
  const body = form ? form.body : request.body ? await request.blob() : undefined
  const inline = body && body.size <= bodyPieceBytes ? new Uint8Array(await body.arrayBuffer()) : undefined
  const rid = await invoke<number>('plugin:http|fetch', {
    method: request.method,
    url: request.url,
    headers,
    ...(inline ? { bodyBase64: encodeBase64(inline) } : {}),
  })
  const cancel = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {})
  signal?.addEventListener('abort', cancel, { once: true })
  try {
    if (body && !inline) {
      await writeBody(rid, body, signal).catch((error: unknown) => {
        cancel()
        throw error
      })
    }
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
