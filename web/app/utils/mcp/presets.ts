import type { McpServerConfig } from './server-types'

export interface McpPreset {
  id: string
  nameKey: string
  descriptionKey: string
  needsKey: string
  source?: { labelKey: string, href: string }
  server: McpServerConfig
}

const server = (config: Omit<McpServerConfig, 'enabled' | 'disabledTools' | 'allowedTools'>): McpServerConfig => ({ ...config, enabled: true, disabledTools: [], allowedTools: [] })

export const mcpPresets: McpPreset[] = [
  {
    id: 'context7',
    nameKey: 'mcp.presets.context7.name',
    descriptionKey: 'mcp.presets.context7.description',
    needsKey: 'mcp.presets.context7.needs',
    server: server({ id: 'context7', name: 'Context7', transport: 'http', url: 'https://mcp.context7.com/mcp' }),
  },
  {
    id: 'drawthings',
    nameKey: 'mcp.presets.drawthings.name',
    descriptionKey: 'mcp.presets.drawthings.description',
    needsKey: 'mcp.presets.drawthings.needs',
    source: { labelKey: 'mcp.presets.drawthings.source', href: 'https://www.npmjs.com/package/mcp-drawthings' },
    server: server({
      id: 'drawthings', name: 'Draw Things', transport: 'stdio', command: 'npx', args: ['-y', 'mcp-drawthings'],
      env: { DRAWTHINGS_HOST: 'localhost', DRAWTHINGS_PORT: '7860' }, callTimeoutMs: 300_000,
    }),
  },
  {
    id: 'comfyui',
    nameKey: 'mcp.presets.comfyui.name',
    descriptionKey: 'mcp.presets.comfyui.description',
    needsKey: 'mcp.presets.comfyui.needs',
    source: { labelKey: 'mcp.presets.comfyui.source', href: 'https://www.npmjs.com/package/comfyui-mcp' },
    server: server({
      id: 'comfyui', name: 'ComfyUI', transport: 'stdio', command: 'npx', args: ['-y', 'comfyui-mcp'],
      env: { COMFYUI_BASE_URL: 'http://127.0.0.1:8188' }, callTimeoutMs: 300_000,
    }),
  },
]

const withoutTrailingSlashes = (url: string) => url.replace(/\/+$/, '')

/** Whether a server like this one is already here: the same id, address, or command with its arguments. */
export function isAlreadyHere(candidate: McpServerConfig, existing: Array<Pick<McpServerConfig, 'id' | 'transport' | 'command' | 'args' | 'url'>>): boolean {
  return existing.some((server) => {
    if (server.id.toLowerCase() === candidate.id.toLowerCase()) return true
    if (server.url && candidate.url && withoutTrailingSlashes(server.url) === withoutTrailingSlashes(candidate.url)) return true
    return !!server.command && server.command === candidate.command && (server.args ?? []).join(' ') === (candidate.args ?? []).join(' ')
  })
}
