import { afterEach, describe, expect, it } from 'vitest'
import { bodyPieceBytes, encodeBase64, rawBodyPieceBytes, shellFetch } from '../../shell/http'

// The request bodies the shell's HTTP module is handed: a bridge that records every call and
// answers each request with an empty 204.

interface Call { command: string, args: Record<string, unknown>, bytes?: Uint8Array }

function installBridge(failing: Record<string, string> = {}, onCall: (call: Call) => void = () => {}): Call[] {
  const calls: Call[] = []
  ;(window as unknown as Record<string, unknown>).__QUORBITAL__ = {
    windowLabel: 'main',
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      const call = { command, args }
      calls.push(call)
      onCall(call)
      if (failing[command]) throw failing[command]
      if (command === 'plugin:http|fetch') return 7
      if (command === 'plugin:http|fetch_send') return { status: 204, statusText: 'No Content', headers: [], url: 'http://127.0.0.1:1/x', rid: 7 }
      return null
    },
    listen: async () => () => null,
  }
  return calls
}

// The same bridge with the shell's door for raw bytes, which records each piece it is handed.
function installBytesBridge(failing: Record<string, string> = {}): Call[] {
  const calls = installBridge(failing)
  const bridge = (window as unknown as Record<string, Record<string, unknown>>).__QUORBITAL__!
  bridge.invokeWithBytes = async (command: string, args: Record<string, unknown>, bytes: Uint8Array) => {
    calls.push({ command, args, bytes: Uint8Array.from(bytes) })
    if (failing[command]) throw failing[command]
    return null
  }
  return calls
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__QUORBITAL__
})

const commands = (calls: Call[]) => calls.map(call => call.command.replace('plugin:http|', ''))
const decoded = (text: unknown) => Uint8Array.from(Buffer.from(String(text), 'base64'))
const patterned = (length: number) => Uint8Array.from({ length }, (_value, index) => (index * 131 + (index >> 10)) & 0xff)

function sentBody(calls: Call[]): Uint8Array {
  const pieces = calls.filter(call => call.command === 'plugin:http|fetch_write_body').map(call => decoded(call.args.data))
  const inline = calls[0]!.args.bodyBase64
  return Uint8Array.from(Buffer.concat([...(inline === undefined ? [] : [decoded(inline)]), ...pieces]))
}

describe('request bodies through the shell\'s HTTP module', () => {
  it.each([
    ['a small body inline', 10, ['fetch', 'fetch_send', 'fetch_cancel_body']],
    ['a body of exactly one piece inline', bodyPieceBytes, ['fetch', 'fetch_send', 'fetch_cancel_body']],
    ['a larger body in pieces after the request is opened', 2 * bodyPieceBytes + 5,
      ['fetch', 'fetch_write_body', 'fetch_write_body', 'fetch_write_body', 'fetch_send', 'fetch_cancel_body']],
  ])('sends %s', async (_case, length, sequence) => {
    const calls = installBridge()
    const bytes = patterned(length)
    const response = await shellFetch('http://127.0.0.1:1/x', { method: 'POST', body: bytes })
    expect(response.status).toBe(204)
    expect(commands(calls)).toEqual(sequence)
    expect(Buffer.compare(sentBody(calls), bytes)).toBe(0)
    for (const call of calls.slice(1)) expect(call.args.rid).toBe(7)
  })

  it('sends a form it encoded itself, its file in pieces, under its own boundary', async () => {
    const calls = installBridge()
    const file = patterned(bodyPieceBytes + 1000)
    const form = new FormData()
    form.append('archive', new File([file], 'demo.tar.gz'))
    form.append('teamId', 'team-1')
    await shellFetch('http://127.0.0.1:1/x', { method: 'POST', body: form, headers: { 'Content-Type': 'text/plain' } })
    const contentTypes = (calls[0]!.args.headers as Array<[string, string]>).filter(([name]) => name.toLowerCase() === 'content-type')
    expect(contentTypes).toHaveLength(1)
    const boundary = /^multipart\/form-data; boundary=(-{4}QuorbitalFormBoundary[0-9a-f]{32})$/.exec(contentTypes[0]![1])?.[1]
    expect(boundary).toBeTruthy()
    expect(calls[0]!.args.bodyBase64).toBeUndefined()
    expect(Buffer.from(sentBody(calls))).toEqual(Buffer.concat([
      Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="archive"; filename="demo.tar.gz"\r\nContent-Type: application/octet-stream\r\n\r\n`),
      file,
      Buffer.from(`\r\n--${boundary}\r\nContent-Disposition: form-data; name="teamId"\r\n\r\nteam-1\r\n--${boundary}--\r\n`),
    ]))
  })

  it('cancels the opened request and sends nothing when a piece is refused', async () => {
    const calls = installBridge({ 'plugin:http|fetch_write_body': 'The request was cancelled or has finished.' })
    await expect(shellFetch('http://127.0.0.1:1/x', { method: 'POST', body: patterned(bodyPieceBytes + 1) }))
      .rejects.toBe('The request was cancelled or has finished.')
    expect(commands(calls)).toEqual(['fetch', 'fetch_write_body', 'fetch_cancel'])
  })

  it('stops between pieces once aborted', async () => {
    const abort = new AbortController()
    const calls = installBridge({}, (call) => {
      if (call.command === 'plugin:http|fetch_write_body') abort.abort()
    })
    await expect(shellFetch('http://127.0.0.1:1/x', { method: 'PUT', body: patterned(3 * bodyPieceBytes), signal: abort.signal }))
      .rejects.toMatchObject({ name: 'AbortError' })
    expect(commands(calls).filter(command => command !== 'fetch_cancel')).toEqual(['fetch', 'fetch_write_body'])
    expect(commands(calls)).toContain('fetch_cancel')
  })

  it.each([
    ['one raw piece', bodyPieceBytes + 1, 1],
    ['raw pieces of the larger size', 2 * rawBodyPieceBytes + 5, 3],
  ])('hands %s over as bytes where the shell takes them', async (_case, length, pieces) => {
    const calls = installBytesBridge()
    const bytes = patterned(length)
    const response = await shellFetch('http://127.0.0.1:1/x', { method: 'POST', body: bytes })
    expect(response.status).toBe(204)
    const written = calls.filter(call => call.command === 'plugin:http|fetch_write_body')
    expect(written).toHaveLength(pieces)
    for (const call of written) expect(call.args).toEqual({ rid: 7 })
    expect(calls[0]!.args.bodyBase64).toBeUndefined()
    expect(Buffer.compare(Buffer.concat(written.map(call => call.bytes!)), bytes)).toBe(0)
    expect(commands(calls)).toEqual(['fetch', ...Array(pieces).fill('fetch_write_body'), 'fetch_send', 'fetch_cancel_body'])
  })

  it('cancels the opened request when a raw piece is refused', async () => {
    const calls = installBytesBridge({ 'plugin:http|fetch_write_body': 'The request has already been sent.' })
    await expect(shellFetch('http://127.0.0.1:1/x', { method: 'POST', body: patterned(bodyPieceBytes + 1) }))
      .rejects.toBe('The request has already been sent.')
    expect(commands(calls)).toEqual(['fetch', 'fetch_write_body', 'fetch_cancel'])
  })

  it('encodes every byte value as standard Base64', () => {
    for (const length of [0, 1, 2, 3, 8191, 8192, 8193, 70_000]) {
      const bytes = patterned(length)
      expect(encodeBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'))
    }
  })
})
