import { describe, expect, it, vi } from 'vitest'
import { acceptedMessage, createAppHost, type RpcReply } from '../../app/utils/mcp/app-host'
import { withPagePolicy, pagePolicy } from '../../app/utils/mcp/page-policy'

function host(overrides: Partial<Parameters<typeof createAppHost>[0]['actions']> = {}) {
  const sent: RpcReply[] = []
  const actions = {
    callTool: vi.fn(async () => ({ content: [{ type: 'text', text: 'ok' }] })),
    download: vi.fn(async () => [{ id: 'a1', name: 'map.png', state: 'kept' }]),
    kept: vi.fn(),
    putInComposer: vi.fn(() => true),
    openUrl: vi.fn(),
    ...overrides,
  }
  const app = createAppHost({
    view: () => ({ tool: 'route', arguments: { from: 'A' }, result: { content: [] } }),
    environment: { theme: () => 'dark', windowSize: () => ({ width: 1280, height: 800 }), locale: () => 'en-US', timeZone: () => 'UTC', platform: () => 'web' },
    actions,
    send: message => sent.push(message),
  })
  const request = (method: string, params?: Record<string, unknown>, id: string | number = 1) =>
    app.receive({ jsonrpc: '2.0', method, id, ...(params ? { params } : {}) })
  const notify = (method: string, params?: Record<string, unknown>) => app.receive({ jsonrpc: '2.0', method, ...(params ? { params } : {}) })
  return { app, sent, actions, request, notify }
}

describe('the MCP app host', () => {
  it('answers an initialize without a version with the host\'s version, and one with a version with it', async () => {
    const { sent, request } = host()
    await request('ui/initialize', {}, 1)
    await request('ui/initialize', { protocolVersion: '2025-11-01' }, 2)
    expect(sent[0]).toMatchObject({ id: 1, result: { protocolVersion: '2026-01-26', hostInfo: { name: 'Quorbital', version: '1.0.0' } } })
    expect(sent[0]!.result).toMatchObject({ hostContext: { theme: 'dark', displayMode: 'inline', containerDimensions: { maxHeight: 720 }, toolInfo: { tool: { name: 'route' } } } })
    expect(sent[1]!.result).toMatchObject({ protocolVersion: '2025-11-01' })
  })

  it.each([
    [1000, 720], [50, 120], [400.2, 401], [0, 360], [-5, 360], [Number.NaN, 360], ['500', 360],
  ])('sets a size change to %s as %s px inline', async (height, expected) => {
    const { app, notify } = host()
    await notify('ui/notifications/size-changed', { height })
    expect(app.state.height).toBe(expected)
  })

  it('ignores a size change while full screen', async () => {
    const { app, notify, request } = host()
    await request('ui/request-display-mode', { mode: 'fullscreen' })
    await notify('ui/notifications/size-changed', { height: 500 })
    expect(app.state.height).toBe(360)
  })

  it('sends the input and result once initialized and announces a change of mode', async () => {
    const { sent, notify, request } = host()
    await request('ui/request-display-mode', { mode: 'fullscreen' }, 1)
    await notify('ui/notifications/initialized')
    await request('ui/request-display-mode', { mode: 'inline' }, 2)
    await request('ui/request-display-mode', { mode: 'sideways' }, 3)
    expect(sent.map(message => message.method ?? message.result)).toEqual([
      { mode: 'fullscreen' }, 'ui/notifications/tool-input', 'ui/notifications/tool-result', 'ui/notifications/host-context-changed',
      { mode: 'inline' }, { mode: 'inline' },
    ])
    expect(sent[1]!.params).toEqual({ arguments: { from: 'A' } })
    expect(sent[3]!.params).toEqual({ displayMode: 'inline', containerDimensions: { maxHeight: 720 } })
  })

  it('refuses the first link request when a second comes before the answer, and opens only after "Open"', async () => {
    const { app, sent, actions, request } = host()
    await request('ui/open-link', { url: 'https://a.test/' }, 'first')
    await request('ui/open-link', { url: 'https://b.test/x' }, 'second')
    expect(sent).toEqual([{ jsonrpc: '2.0', id: 'first', error: { code: -32000, message: 'Link opening denied by user' } }])
    expect(app.state.pendingLink).toEqual({ id: 'second', url: 'https://b.test/x' })
    app.answerLink(true)
    expect(actions.openUrl).toHaveBeenCalledWith('https://b.test/x')
    expect(sent[1]).toEqual({ jsonrpc: '2.0', id: 'second', result: {} })
    await request('ui/open-link', { url: 'https://c.test/' }, 'third')
    app.answerLink(false)
    expect(sent[2]).toMatchObject({ id: 'third', error: { code: -32000, message: 'Link opening denied by user' } })
    expect(actions.openUrl).toHaveBeenCalledTimes(1)
  })

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'not a url', 42])('refuses to open %s', async (url) => {
    const { app, sent, request } = host()
    await request('ui/open-link', { url })
    expect(sent[0]).toMatchObject({ error: { code: -32000, message: 'Invalid URL' } })
    expect(app.state.pendingLink).toBeNull()
  })

  it.each([
    ['only an image', { content: [{ type: 'image', data: 'AAAA', mimeType: 'image/png' }] }, undefined],
    ['blank text', { content: [{ type: 'text', text: '   ' }] }, undefined],
    ['text parts', { content: [{ type: 'text', text: ' Go on ' }, { type: 'image' }, { type: 'text', text: 'with B' }] }, 'Go on  with B'],
    ['a single part', { content: { type: 'text', text: 'Hello' } }, 'Hello'],
  ])('handles a message of %s', async (_, params, text) => {
    const { sent, actions, request } = host()
    await request('ui/message', params)
    if (text === undefined) {
      expect(sent[0]).toMatchObject({ error: { code: -32000, message: 'Message sending denied' } })
      expect(actions.putInComposer).not.toHaveBeenCalled()
    } else {
      expect(actions.putInComposer).toHaveBeenCalledWith(text)
      expect(sent[0]).toMatchObject({ result: {} })
    }
  })

  it('refuses a message when there is no composer', async () => {
    const { sent, request } = host({ putInComposer: () => false })
    await request('ui/message', { content: [{ type: 'text', text: 'Hi' }] })
    expect(sent[0]).toMatchObject({ error: { code: -32000, message: 'Message sending denied' } })
  })

  it('calls a tool with a name and object arguments, and refuses with the service\'s error or its own sentence', async () => {
    const { sent, actions, request } = host()
    await request('tools/call', { name: 'zoom', arguments: [1] }, 7)
    expect(actions.callTool).toHaveBeenCalledWith('zoom', {})
    expect(sent[0]).toEqual({ jsonrpc: '2.0', id: 7, result: { content: [{ type: 'text', text: 'ok' }] } })
    const failing = host({ callTool: async () => { throw new Error('Tool zoom is not allowed') } })
    await failing.request('tools/call', { name: 'zoom' })
    expect(failing.sent[0]).toMatchObject({ error: { code: -32000, message: 'Tool zoom is not allowed' } })
    const silent = host({ callTool: async () => { throw new Error('') } })
    await silent.request('tools/call', { name: 'zoom' })
    expect(silent.sent[0]).toMatchObject({ error: { code: -32000, message: 'zoom could not run.' } })
  })

  it('keeps downloaded files and refuses bad content', async () => {
    const { sent, actions, request } = host()
    await request('ui/download-file', { contents: 'nope' })
    expect(actions.download).toHaveBeenCalledWith([])
    expect(actions.kept).toHaveBeenCalledWith([{ id: 'a1', name: 'map.png', state: 'kept' }])
    expect(sent[0]).toMatchObject({ result: {} })
    const failing = host({ download: async () => { throw new Error('') } })
    await failing.request('ui/download-file', { contents: [] })
    expect(failing.sent[0]).toMatchObject({ error: { code: -32000, message: 'Invalid content' } })
    expect(failing.actions.kept).not.toHaveBeenCalled()
  })

  it('answers ping and refuses an unknown method', async () => {
    const { sent, request } = host()
    await request('ping', undefined, 'p')
    await request('resources/read', {}, 'r')
    expect(sent).toEqual([
      { jsonrpc: '2.0', id: 'p', result: {} },
      { jsonrpc: '2.0', id: 'r', error: { code: -32601, message: 'resources/read is not offered here' } },
    ])
  })
})

describe('accepting window messages', () => {
  const frame = { name: 'frame window' }
  const valid = { jsonrpc: '2.0', method: 'ping', id: 1 }
  it.each([
    ['from the frame with the opaque origin', { source: frame, origin: 'null', data: valid }, true],
    ['from another window', { source: { name: 'other' }, origin: 'null', data: valid }, false],
    ['with a real origin', { source: frame, origin: 'http://127.0.0.1:4000', data: valid }, false],
    ['not JSON-RPC 2.0', { source: frame, origin: 'null', data: { ...valid, jsonrpc: '1.0' } }, false],
    ['with array params', { source: frame, origin: 'null', data: { ...valid, params: [1] } }, false],
    ['with an object id', { source: frame, origin: 'null', data: { ...valid, id: {} } }, false],
    ['without a method', { source: frame, origin: 'null', data: { jsonrpc: '2.0', id: 1 } }, false],
    ['a text', { source: frame, origin: 'null', data: '{"jsonrpc":"2.0","method":"ping"}' }, false],
  ])('a message %s is accepted: %s', (_, event, accepted) => {
    expect(acceptedMessage(event, frame) !== undefined).toBe(accepted)
  })

  it('accepts nothing before the frame has a window', () => {
    expect(acceptedMessage({ source: null, origin: 'null', data: valid }, null)).toBeUndefined()
  })
})

describe('the page policy', () => {
  const tag = `<meta http-equiv="Content-Security-Policy" content="${pagePolicy}">`
  it.each([
    ['after a plain head tag', '<!doctype html><html lang="en"><head><title>x</title></head>', `<!doctype html><html lang="en"><head>${tag}<title>x</title></head>`],
    ['after a head tag with attributes', '<!-- made by a tool -->\n<HTML>\n<head data-x="1"><b>', `<!-- made by a tool -->\n<HTML>\n<head data-x="1">${tag}<b>`],
    ['at the start without a head tag', '<p>hi</p>', `${tag}<p>hi</p>`],
    ['at the start when a script precedes the head tag', '<script>fetch("/x")</script><head></head>', `${tag}<script>fetch("/x")</script><head></head>`],
    ['at the start when only a header tag exists', '<body><header>Top</header><script>1</script>', `${tag}<body><header>Top</header><script>1</script>`],
    ['at the start when the head tag is inside a comment', '<!-- <head> -->', `${tag}<!-- <head> -->`],
  ])('goes %s', (_, html, expected) => {
    expect(withPagePolicy(html)).toBe(expected)
  })
})
