import { formatPairs, joinArgs, mcpServerSlug, parsePairs, splitArgs } from './server-helpers'
import type { McpServerConfig, McpTransport } from './server-types'

export interface McpFormFields {
  name: string
  transport: McpTransport
  command: string
  args: string
  env: string
  url: string
  headers: string
  startSeconds: string
  callSeconds: string
}

export const startTimeoutRange = { min: 1, max: 300 } as const
export const callTimeoutRange = { min: 1, max: 1800 } as const

const seconds = (ms: number | undefined) => (ms ? String(ms / 1000) : '')

export function mcpFormFieldsOf(initial: McpServerConfig | null | undefined, transport: McpTransport = 'stdio'): McpFormFields {
  return {
    name: initial?.name ?? '',
    transport: initial?.transport ?? transport,
    command: initial?.command ?? '',
    args: joinArgs(initial?.args),
    env: formatPairs(initial?.env, '='),
    url: initial?.url ?? '',
    headers: formatPairs(initial?.headers, ':'),
    startSeconds: seconds(initial?.startTimeoutMs),
    callSeconds: seconds(initial?.callTimeoutMs),
  }
}

/** A timeout field: nothing when blank, the milliseconds when in range, false when out of it. */
export function timeoutMs(value: string | number | null, range: { min: number, max: number }): number | undefined | false {
  const text = String(value ?? '').trim()
  if (!text) return undefined
  const number = Number(text)
  if (!Number.isFinite(number) || number < range.min || number > range.max) return false
  return Math.round(number * 1000)
}

/** The server the form describes, or nothing while it is incomplete, out of range or not the user's to add. */
export function mcpFormValue(fields: McpFormFields, initial: McpServerConfig | null | undefined, commandsAllowed: boolean): McpServerConfig | null {
  const name = fields.name.trim()
  const command = fields.transport === 'stdio'
  if (!name || (command ? !fields.command.trim() : !fields.url.trim())) return null
  if (command && !commandsAllowed) return null
  const startTimeout = timeoutMs(fields.startSeconds, startTimeoutRange)
  const callTimeout = timeoutMs(fields.callSeconds, callTimeoutRange)
  if (startTimeout === false || callTimeout === false) return null
  const value: McpServerConfig = {
    id: initial?.id ?? mcpServerSlug(name),
    name,
    transport: fields.transport,
    enabled: initial?.enabled ?? true,
    disabledTools: [...(initial?.disabledTools ?? [])],
    allowedTools: [...(initial?.allowedTools ?? [])],
  }
  if (command) {
    value.command = fields.command.trim()
    if (fields.args.trim()) value.args = splitArgs(fields.args)
    const env = parsePairs(fields.env, '=')
    if (env) value.env = env
  } else {
    value.url = fields.url.trim()
    const headers = parsePairs(fields.headers, ':')
    if (headers) value.headers = headers
  }
  if (startTimeout) value.startTimeoutMs = startTimeout
  if (callTimeout) value.callTimeoutMs = callTimeout
  return value
}
