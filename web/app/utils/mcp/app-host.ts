// The host side of an MCP app view. The view runs in a frame sandboxed without the app's origin and
// reaches the host only by window messages: JSON-RPC 2.0 from the frame's own window with the
// opaque origin "null". Everything the view may cause goes through the actions given here, which
// act on this view's path only.

export type DisplayMode = 'inline' | 'fullscreen'

export interface RpcMessage {
  jsonrpc: '2.0'
  method: string
  params?: Record<string, unknown>
  id?: string | number
}

export interface RpcReply {
  jsonrpc: '2.0'
  id?: string | number
  method?: string
  params?: Record<string, unknown>
  result?: unknown
  error?: { code: number, message: string }
}

export interface HostContext {
  theme: 'dark' | 'light'
  displayMode: DisplayMode
  availableDisplayModes: DisplayMode[]
  containerDimensions: { maxHeight: number } | { height: number, width: number }
  locale: string
  timeZone: string
  platform: 'desktop' | 'web'
  toolInfo: { tool: { name: string } }
}

export interface HostEnvironment {
  theme: () => 'dark' | 'light'
  windowSize: () => { width: number, height: number }
  locale: () => string
  timeZone: () => string
  platform: () => 'desktop' | 'web'
}

export interface ViewArtifact {
  id: string
  name?: string
  state?: string
  [key: string]: unknown
}

export interface HostActions {
  callTool: (name: string, args: Record<string, unknown>) => Promise<unknown>
  download: (contents: unknown[]) => Promise<ViewArtifact[]>
  kept: (artifacts: ViewArtifact[]) => void
  /** Puts the text into the thread's composer; false when there is none. */
  putInComposer: (text: string) => boolean
  openUrl: (url: string) => void
}

export interface HostView {
  tool: string
  arguments: unknown
  result?: unknown
}

export interface HostState {
  height: number
  mode: DisplayMode
  initialized: boolean
  pendingLink: { id: string | number | undefined, url: string } | null
}

export const defaultProtocolVersion = '2026-01-26'
export const inlineMaxHeight = 720
const minHeight = 120

export function initialHostState(): HostState {
  return { height: 360, mode: 'inline', initialized: false, pendingLink: null }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** The JSON-RPC message a window message carries, or nothing. */
export function rpcMessageOf(data: unknown): RpcMessage | undefined {
  if (!isPlainObject(data) || data.jsonrpc !== '2.0' || typeof data.method !== 'string') return undefined
  if (data.params !== undefined && !isPlainObject(data.params)) return undefined
  if (data.id !== undefined && typeof data.id !== 'string' && typeof data.id !== 'number') return undefined
  return data as unknown as RpcMessage
}

/** The message when it came from the frame's own window with the opaque origin of a sandboxed frame. */
export function acceptedMessage(event: { source: unknown, origin: string, data: unknown }, frameWindow: unknown): RpcMessage | undefined {
  if (!frameWindow || event.source !== frameWindow || event.origin !== 'null') return undefined
  return rpcMessageOf(event.data)
}

export function containerDimensions(mode: DisplayMode, size: { width: number, height: number }): HostContext['containerDimensions'] {
  return mode === 'inline' ? { maxHeight: inlineMaxHeight } : { height: size.height - 96, width: size.width - 64 }
}

/** The inline height a size change asks for, rounded up and kept within 120..720; nothing for a bad height. */
export function requestedHeight(params: Record<string, unknown> | undefined): number | undefined {
  const height = params?.height
  if (typeof height !== 'number' || !Number.isFinite(height) || height <= 0) return undefined
  return Math.min(inlineMaxHeight, Math.max(minHeight, Math.ceil(height)))
}

/** The text parts of a message's content, non-blank ones joined by two spaces. */
export function messageTextOf(params: Record<string, unknown> | undefined): string {
  const content = params?.content
  const parts = Array.isArray(content) ? content : content === undefined ? [] : [content]
  return parts
    .filter((part): part is { type: string, text: string } => isPlainObject(part) && part.type === 'text' && typeof part.text === 'string')
    .map(part => part.text.trim())
    .filter(Boolean)
    .join('  ')
}

/** The address of a link request when it is an http or https URL. */
export function linkUrlOf(params: Record<string, unknown> | undefined): string | undefined {
  const url = params?.url
  if (typeof url !== 'string') return undefined
  try {
    const parsed = new URL(url)
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : undefined
  } catch {
    return undefined
  }
}

function errorText(error: unknown): string | undefined {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : undefined
  return message?.trim() ? message : undefined
}

class Refusal extends Error {
  constructor(readonly code: number, message: string) {
    super(message)
  }
}

export interface AppHost {
  state: HostState
  context: () => HostContext
  /** Handles one accepted message; replies and notifications go through `send`. */
  receive: (message: RpcMessage) => Promise<void>
  setMode: (mode: DisplayMode) => void
  themeChanged: () => void
  answerLink: (open: boolean) => void
}

export function createAppHost(options: {
  view: () => HostView
  environment: HostEnvironment
  actions: HostActions
  send: (message: RpcReply) => void
  state?: HostState
}): AppHost {
  const { view, environment, actions, send } = options
  const state = options.state ?? initialHostState()

  const context = (): HostContext => ({
    theme: environment.theme(),
    displayMode: state.mode,
    availableDisplayModes: ['inline', 'fullscreen'],
    containerDimensions: containerDimensions(state.mode, environment.windowSize()),
    locale: environment.locale(),
    timeZone: environment.timeZone(),
    platform: environment.platform(),
    toolInfo: { tool: { name: view().tool } },
  })

  const notify = (method: string, params: Record<string, unknown>) => send({ jsonrpc: '2.0', method, params })
  const answer = (id: string | number | undefined, result: unknown) => send({ jsonrpc: '2.0', id, result })
  const refuse = (id: string | number | undefined, code: number, message: string) => send({ jsonrpc: '2.0', id, error: { code, message } })

  function setMode(mode: DisplayMode): void {
    if (mode === state.mode) return
    state.mode = mode
    if (state.initialized) {
      notify('ui/notifications/host-context-changed', { displayMode: mode, containerDimensions: containerDimensions(mode, environment.windowSize()) })
    }
  }

  function themeChanged(): void {
    if (state.initialized) notify('ui/notifications/host-context-changed', { theme: environment.theme() })
  }

  function notification(message: RpcMessage): void {
    if (message.method === 'ui/notifications/initialized') {
      state.initialized = true
      const shown = view()
      notify('ui/notifications/tool-input', { arguments: shown.arguments })
      if (shown.result !== undefined && shown.result !== null) {
        notify('ui/notifications/tool-result', isPlainObject(shown.result) ? shown.result : { result: shown.result })
      }
    } else if (message.method === 'ui/notifications/size-changed' && state.mode === 'inline') {
      const height = requestedHeight(message.params)
      if (height !== undefined) state.height = height
    }
  }

  async function callTool(params: Record<string, unknown>): Promise<unknown> {
    const name = typeof params.name === 'string' ? params.name : ''
    const args = isPlainObject(params.arguments) ? params.arguments : {}
    try {
      return await actions.callTool(name, args)
    } catch (error) {
      throw new Refusal(-32000, errorText(error) ?? `${name} could not run.`)
    }
  }

  async function download(params: Record<string, unknown>): Promise<Record<string, never>> {
    const contents = Array.isArray(params.contents) ? params.contents : []
    let artifacts: ViewArtifact[]
    try {
      artifacts = await actions.download(contents)
    } catch (error) {
      throw new Refusal(-32000, errorText(error) ?? 'Invalid content')
    }
    actions.kept(artifacts)
    return {}
  }

  function openLink(id: string | number | undefined, params: Record<string, unknown>): void {
    const url = linkUrlOf(params)
    if (!url) throw new Refusal(-32000, 'Invalid URL')
    if (state.pendingLink) refuse(state.pendingLink.id, -32000, 'Link opening denied by user')
    state.pendingLink = { id, url }
  }

  function answerLink(open: boolean): void {
    const pending = state.pendingLink
    if (!pending) return
    state.pendingLink = null
    if (!open) {
      refuse(pending.id, -32000, 'Link opening denied by user')
      return
    }
    actions.openUrl(pending.url)
    answer(pending.id, {})
  }

  async function request(message: RpcMessage): Promise<unknown> {
    const params = message.params ?? {}
    switch (message.method) {
      case 'ui/initialize':
        return {
          protocolVersion: typeof params.protocolVersion === 'string' ? params.protocolVersion : defaultProtocolVersion,
          hostInfo: { name: 'Quorbital', version: '1.0.0' },
          hostCapabilities: { openLinks: {}, downloadFile: {}, serverTools: {}, message: { text: {} }, logging: {} },
          hostContext: context(),
        }
      case 'ping':
        return {}
      case 'tools/call':
        return callTool(params)
      case 'ui/message': {
        const text = messageTextOf(params)
        if (!text || !actions.putInComposer(text)) throw new Refusal(-32000, 'Message sending denied')
        return {}
      }
      case 'ui/download-file':
        return download(params)
      case 'ui/request-display-mode':
        if (params.mode === 'inline' || params.mode === 'fullscreen') setMode(params.mode)
        return { mode: state.mode }
      default:
        throw new Refusal(-32601, `${message.method} is not offered here`)
    }
  }

  async function receive(message: RpcMessage): Promise<void> {
    if (message.id === undefined) {
      notification(message)
      return
    }
    if (message.method === 'ui/open-link') {
      try {
        openLink(message.id, message.params ?? {})
      } catch (error) {
        if (error instanceof Refusal) refuse(message.id, error.code, error.message)
      }
      return
    }
    try {
      answer(message.id, await request(message))
    } catch (error) {
      if (error instanceof Refusal) refuse(message.id, error.code, error.message)
      else refuse(message.id, -32000, errorText(error) ?? 'The request failed.')
    }
  }

  return { state, context, receive, setMode, themeChanged, answerLink }
}
