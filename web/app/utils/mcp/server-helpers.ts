import type { McpScope, McpServerConfig, McpServerView, McpServersView } from './server-types'

type Translate = (key: string, parameters?: Record<string, unknown>) => string
type BadgeColor = 'success' | 'info' | 'neutral' | 'error' | 'warning'

const statusLooks: Record<string, { labelKey: string, color: BadgeColor }> = {
  connected: { labelKey: 'mcp.status.connected', color: 'success' },
  connecting: { labelKey: 'mcp.status.connecting', color: 'info' },
  idle: { labelKey: 'mcp.status.idle', color: 'neutral' },
  failed: { labelKey: 'mcp.status.failed', color: 'error' },
  needs_sign_in: { labelKey: 'mcp.status.needsSignIn', color: 'warning' },
  waiting_for_trust: { labelKey: 'mcp.status.waitingForTrust', color: 'warning' },
}

/** The badge of a server's status; anything the interface does not know reads "Off". */
export function mcpStatusLook(status: string): { labelKey: string, color: BadgeColor } {
  return statusLooks[status] ?? { labelKey: 'mcp.status.off', color: 'neutral' }
}

export function mcpScopeLabel(scope: McpScope, projectName: string | null | undefined, t: Translate): string {
  const project = projectName || t('mcp.scope.projectFallback')
  if (scope === 'app') return t('mcp.scope.app')
  return scope === 'repository' ? t('mcp.scope.repository', { project }) : t('mcp.scope.project', { project })
}

export function mcpServerCommandLine(server: Pick<McpServerView, 'transport' | 'command' | 'args' | 'url'>): string {
  if (server.transport !== 'stdio') return server.url ?? ''
  return [server.command ?? '', ...(server.args ?? [])].filter(part => part !== '').join(' ')
}

function thousands(tokens: number): string {
  return tokens >= 1000 ? `${(Math.round(tokens / 100) / 10).toFixed(1)}k` : String(tokens)
}

/** One line about what a server gives agents: its tools, its groups, how many reach agents, their size. */
export function mcpToolSummary(server: Pick<McpServerView, 'tools' | 'groups' | 'toolTokens'>, t: Translate): string {
  const tools = server.tools ?? []
  if (tools.length === 0) return t('mcp.summary.none')
  const groups = server.groups ?? []
  const enabled = new Set(tools.filter(tool => tool.enabled).map(tool => tool.name))
  const given = new Set(groups.filter(group => group.on).flatMap(group => group.tools).filter(name => enabled.has(name)))
  return t('mcp.summary.line', {
    tools: t('mcp.summary.tools', { count: tools.length }),
    groups: groups.length > 1 ? t('mcp.summary.groups', { count: groups.length }) : '',
    given: given.size,
    tokens: thousands(server.toolTokens ?? 0),
  })
}

/** The keys with one moved to a target index; a target after its old place counts one less. */
export function moveItem(keys: string[], key: string, target: number): string[] {
  const from = keys.indexOf(key)
  if (from < 0) return keys
  const rest = keys.filter((_, index) => index !== from)
  const index = Math.max(0, Math.min(rest.length, target > from ? target - 1 : target))
  return [...rest.slice(0, index), key, ...rest.slice(index)]
}

const hasEntries = (pairs: Record<string, string> | undefined): pairs is Record<string, string> => !!pairs && Object.keys(pairs).length > 0

/** The editable form of a server, as the service takes it back. */
export function mcpServerPayload(server: McpServerView): McpServerConfig {
  const config: McpServerConfig = { id: server.id, name: server.name, transport: server.transport, enabled: server.enabled, disabledTools: [], allowedTools: [] }
  if (server.command) config.command = server.command
  if (server.args?.length) config.args = [...server.args]
  if (hasEntries(server.env)) config.env = { ...server.env }
  if (server.url) config.url = server.url
  if (hasEntries(server.headers)) config.headers = { ...server.headers }
  if (server.startTimeoutMs) config.startTimeoutMs = server.startTimeoutMs
  if (server.callTimeoutMs) config.callTimeoutMs = server.callTimeoutMs
  config.disabledTools = (server.tools ?? []).filter(tool => !tool.enabled).map(tool => tool.name)
  config.allowedTools = (server.tools ?? []).filter(tool => tool.allowed).map(tool => tool.name)
  return config
}

/** The server as the "mcpServers" JSON other tools read. */
export function mcpServerJson(config: McpServerConfig): string {
  const entry = config.transport === 'stdio'
    ? { command: config.command, ...(config.args?.length ? { args: config.args } : {}), ...(hasEntries(config.env) ? { env: config.env } : {}) }
    : { type: 'http', url: config.url, ...(hasEntries(config.headers) ? { headers: config.headers } : {}) }
  return JSON.stringify({ mcpServers: { [config.id]: entry } }, null, 2)
}

/** Pairs written one a line; a line without the separator (or starting with it) is skipped. */
export function parsePairs(text: string, separator: '=' | ':'): Record<string, string> | undefined {
  const pairs: Record<string, string> = {}
  for (const raw of text.split('\n')) {
    const line = raw.trim()
    const at = line.indexOf(separator)
    if (!line || at <= 0) continue
    pairs[line.slice(0, at).trim()] = line.slice(at + 1).trim()
  }
  return Object.keys(pairs).length ? pairs : undefined
}

export function formatPairs(pairs: Record<string, string> | undefined, separator: '=' | ':'): string {
  return Object.entries(pairs ?? {}).map(([name, value]) => (separator === '=' ? `${name}=${value}` : `${name}: ${value}`)).join('\n')
}

export function splitArgs(line: string): string[] {
  return [...line.matchAll(/"([^"]*)"|'([^']*)'|(\S+)/g)].map(match => match[1] ?? match[2] ?? match[3]!)
}

export function joinArgs(args: string[] | undefined): string {
  return (args ?? []).map(arg => (/\s/.test(arg) ? `"${arg}"` : arg)).join(' ')
}

export function mcpServerSlug(name: string): string {
  const slug = name.trim().replace(/[^\p{L}\p{N}_-]+/gu, '-').replace(/^-+|-+$/g, '')
  return [...slug].slice(0, 64).join('') || 'server'
}

/** The three lists of an answer; a plain list is the application's. */
export function mcpServersViewOf(data: unknown): McpServersView {
  if (Array.isArray(data)) return { app: data as McpServerView[], project: [], repository: [] }
  const view = (data ?? {}) as Partial<McpServersView>
  const list = (value: unknown) => (Array.isArray(value) ? value as McpServerView[] : [])
  return { app: list(view.app), project: list(view.project), repository: list(view.repository) }
}

export function mcpServerKey(server: Pick<McpServerView, 'scope' | 'id'>): string {
  return `${server.scope}:${server.id}`
}

export interface McpCall { server: string, tool: string, status: string, toolCallId?: string, [field: string]: unknown }

/** The MCP call a tool call stands for, when its output says which server and tool ran. */
export function mcpCallOf(call: { name?: string, output?: unknown, toolCallId?: string }): McpCall | undefined {
  const name = call.name ?? ''
  if (name !== 'mcp_call' && !name.startsWith('mcp__')) return undefined
  let output = call.output
  if (typeof output === 'string') {
    try {
      output = JSON.parse(output)
    } catch {
      return undefined
    }
  }
  if (!output || typeof output !== 'object') return undefined
  const fields = output as Record<string, unknown>
  if (!['server', 'tool', 'status'].every(field => typeof fields[field] === 'string')) return undefined
  return { ...(fields as McpCall), ...(call.toolCallId ? { toolCallId: call.toolCallId } : {}) }
}

/** Whether an address the service handed over may be opened: only web pages. */
export function isWebAddress(address: string): boolean {
  try {
    const url = new URL(address)
    return (url.protocol === 'http:' || url.protocol === 'https:') && !!url.hostname
  } catch {
    return false
  }
}
