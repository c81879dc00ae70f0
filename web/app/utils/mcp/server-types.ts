// What the service tells about its MCP servers, as the interface reads it.

export type McpScope = 'app' | 'project' | 'repository'
export type McpTransport = 'stdio' | 'http'

export interface McpTool {
  name: string
  title?: string
  description?: string
  enabled: boolean
  allowed?: boolean
  readOnly?: boolean
  listed?: 'profile' | 'used' | 'pinned' | null
}

export interface McpToolGroup {
  key: string
  name: string
  tools: string[]
  on: boolean
  own?: boolean
  support?: boolean
  allowed?: boolean
  appOn?: boolean
}

export interface McpModelKind {
  key: string
  name: string
  default: string | null
  usual: string[]
  changed?: boolean
}

export interface McpServerView {
  id: string
  name: string
  scope: McpScope
  transport: McpTransport
  command?: string
  args?: string[]
  env?: Record<string, string>
  url?: string
  headers?: Record<string, string>
  enabled: boolean
  projectOn?: boolean
  status: string
  error?: string | null
  source?: string | null
  editable?: boolean
  tools?: McpTool[]
  groups?: McpToolGroup[]
  toolTokens?: number
  views?: boolean
  profile?: { id: string, name: string, facts?: Array<{ label: string, text: string }> }
  models?: McpModelKind[]
  startTimeoutMs?: number
  callTimeoutMs?: number
}

export interface McpServersView {
  app: McpServerView[]
  project: McpServerView[]
  repository: McpServerView[]
}

export interface McpServerConfig {
  id: string
  name: string
  transport: McpTransport
  command?: string
  args?: string[]
  env?: Record<string, string>
  url?: string
  headers?: Record<string, string>
  enabled: boolean
  startTimeoutMs?: number
  callTimeoutMs?: number
  disabledTools: string[]
  allowedTools: string[]
}

export interface McpParseResult {
  servers: McpServerConfig[]
  problems: string[]
}

export interface McpImportCandidate {
  tool: string
  file: string
  server: McpServerConfig
  exists: boolean
}

export type McpAction =
  | { type: 'project', on: boolean }
  | { type: 'enable', enabled: boolean }
  | { type: 'reconnect' }
  | { type: 'trust', trusted: boolean }
  | { type: 'groups', change: McpGroupChange }
  | { type: 'projectGroup', key: string, on: boolean }
  | { type: 'pin', tool: string, on: boolean }
  | { type: 'tool', tool: string, enabled: boolean }
  | { type: 'views', on: boolean }
  | { type: 'models', kind: string, default?: string | null, usual?: string[] | null }

export type McpGroupChange =
  | { type: 'switch', key: string, on: boolean }
  | { type: 'create', name: string, tools: string[] }
  | { type: 'edit', key: string, name: string, add: string[], remove: string[] }
  | { type: 'delete', key: string, tools?: string[] }
  | { type: 'allow', key: string, allowed: boolean }
  | { type: 'order', keys: string[] }
