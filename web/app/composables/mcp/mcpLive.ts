import { reactive } from 'vue'
import type { ViewArtifact } from '~/utils/mcp/app-host'

// The two interface-wide live maps of MCP calls, fed from a thread's events: the progress of each
// running call and the artifacts each tool call's view kept, by tool call id.

export interface McpCallProgress {
  toolCallId: string
  server?: string
  tool?: string
  progress: number
  total?: number
  message?: string
}

export const mcpCallProgress = reactive(new Map<string, McpCallProgress>())
export const mcpViewKept = reactive(new Map<string, ViewArtifact[]>())

const text = (value: unknown) => (typeof value === 'string' ? value : undefined)

/** An `mcp:call-progress` event; one without a string tool call id or a numeric progress is ignored. */
export function recordCallProgress(data: unknown): void {
  if (typeof data !== 'object' || data === null) return
  const event = data as Record<string, unknown>
  if (typeof event.toolCallId !== 'string' || typeof event.progress !== 'number' || !Number.isFinite(event.progress)) return
  const entry: McpCallProgress = { toolCallId: event.toolCallId, server: text(event.server), tool: text(event.tool), progress: event.progress }
  if (typeof event.total === 'number' && event.total > 0) entry.total = event.total
  const message = text(event.message)?.trim()
  if (message) entry.message = message
  mcpCallProgress.set(event.toolCallId, entry)
}

/** Artifacts merged by id, the first occurrence winning. */
export function mergedArtifacts(...lists: ReadonlyArray<readonly ViewArtifact[] | undefined>): ViewArtifact[] {
  const byId = new Map<string, ViewArtifact>()
  for (const list of lists) for (const artifact of list ?? []) if (!byId.has(artifact.id)) byId.set(artifact.id, artifact)
  return [...byId.values()]
}

/** An `mcp:view-kept` event. */
export function recordViewKept(data: unknown): void {
  if (typeof data !== 'object' || data === null) return
  const event = data as Record<string, unknown>
  if (typeof event.toolCallId !== 'string' || !Array.isArray(event.artifacts)) return
  const artifacts = event.artifacts.filter((artifact): artifact is ViewArtifact =>
    typeof artifact === 'object' && artifact !== null && typeof (artifact as ViewArtifact).id === 'string')
  mcpViewKept.set(event.toolCallId, mergedArtifacts(mcpViewKept.get(event.toolCallId), artifacts))
}
