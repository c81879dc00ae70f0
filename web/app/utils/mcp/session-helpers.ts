import type { ComposerCommand } from '../research/composer-commands'
import type { SessionMcpGroup, SessionMcpPrompt, SessionMcpServer, SessionMcpTool } from '../../composables/mcp/useSessionMcpClient'

type Translate = (key: string, values?: Record<string, unknown>) => string

// "other" and "none" gather what no ordinary group holds; a support group comes with any other.
const gatheringGroups = new Set(['other', 'none'])

export function ordinaryGroups(server: Pick<SessionMcpServer, 'groups'>): SessionMcpGroup[] {
  return server.groups.filter(group => !gatheringGroups.has(group.key) && !group.support)
}

/** Whether a tool reaches the agent: on itself, and in a group that is on when it sits in any. */
export function sessionToolGiven(server: Pick<SessionMcpServer, 'groups'>, tool: Pick<SessionMcpTool, 'name' | 'on'>): boolean {
  if (!tool.on) return false
  const holding = server.groups.filter(group => group.tools.includes(tool.name))
  return holding.length === 0 || holding.some(group => group.on)
}

/** The line under a server's name in a thread: why it is locked, its error, or what it gives. */
export function sessionServerLine(server: SessionMcpServer, t: Translate): string {
  if (server.locked) return t('mcp.thread.offInSettings')
  if (server.error) return server.error
  const tools = server.tools.filter(tool => sessionToolGiven(server, tool)).length
  const groups = ordinaryGroups(server)
  if (groups.length > 1) return t('mcp.thread.groupsLine', { n: groups.filter(group => group.on).length, total: groups.length, tools })
  return t('mcp.thread.toolsLine', { n: tools })
}

/** How a tool runs: without asking when read-only or allowed, else it asks first. */
export function sessionToolMode(tool: Pick<SessionMcpTool, 'readOnly' | 'allowed'>): 'readOnly' | 'allowed' | 'asks' {
  if (tool.readOnly) return 'readOnly'
  return tool.allowed ? 'allowed' : 'asks'
}

/** The composer's slash command of each prompt of the thread's servers. */
export function sessionPromptCommands(prompts: readonly SessionMcpPrompt[]): ComposerCommand[] {
  return prompts.map(prompt => ({
    name: prompt.command,
    kind: 'mcp-prompt',
    server: prompt.server,
    prompt: prompt.name,
    description: prompt.description ? `${prompt.serverName} · ${prompt.description}` : prompt.serverName,
  }))
}

/** Whether every required argument of a prompt has a value. */
export function promptReady(prompt: Pick<SessionMcpPrompt, 'arguments'>, values: Record<string, string>): boolean {
  return prompt.arguments.every(argument => !argument.required || (values[argument.name] ?? '').trim() !== '')
}

/** What a resource adds to the message: its name, a colon, a blank line and its text. */
export function resourceInsertText(name: string, text: string): string {
  return `${name}:\n\n${text}`
}
