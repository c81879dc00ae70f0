import { isRecord } from './task-run'

// What the agent of a run is doing now, read from its events: the live tool calls, the progress
// entries of the work log, the latest assistant text and the text segment each execution extends.

export type ToolCallStatus = 'running' | 'completed' | 'failed'

export interface LiveToolCall {
  executionId: string
  role: string
  toolCallId: string
  name: string
  label?: string
  status: ToolCallStatus
  arguments?: string
  outputTail?: string
  todoId?: string
}

export type ProgressEntry =
  | { kind: 'assistant', id: string, role: string, executionId: string, todoId: string | null, content: string }
  | { kind: 'tool', id: string, call: LiveToolCall }

export interface ModelActivity {
  role: string
  executionId: string
  todoId: string | null
  content: string
}

export interface RunActivityState {
  toolCalls: LiveToolCall[]
  progress: ProgressEntry[]
  modelActivity: ModelActivity | null
  segments: Map<string, number>
}

const toolStatuses = new Set(['running', 'completed', 'failed'])

function isSegment(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined
}

function argumentsText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined
  return typeof value === 'string' ? value : JSON.stringify(value)
}

/** One reader of a run's activity; `state` is changed in place and `changed` tells what moved. */
export function createRunActivity() {
  const state: RunActivityState = { toolCalls: [], progress: [], modelActivity: null, segments: new Map() }
  const progressIndex = new Map<string, number>()
  const toolIndex = new Map<string, number>()

  function reset(): void {
    state.toolCalls = []
    state.progress = []
    state.modelActivity = null
    state.segments = new Map()
    progressIndex.clear()
    toolIndex.clear()
  }

  function putProgress(entry: ProgressEntry): void {
    const at = progressIndex.get(entry.id)
    if (at === undefined) {
      progressIndex.set(entry.id, state.progress.length)
      state.progress.push(entry)
    } else {
      state.progress[at] = entry
    }
  }

  function raiseSegment(executionId: string, atLeast: number): void {
    if ((state.segments.get(executionId) ?? 0) < atLeast) state.segments.set(executionId, atLeast)
  }

  function readOutput(data: Record<string, unknown>): boolean {
    const executionId = text(data.executionId)
    const content = text(data.text)
    if (!executionId || content === undefined) return false
    const segment = isSegment(data.segment) ? data.segment : 0
    raiseSegment(executionId, segment + 1)
    const role = text(data.role) ?? 'model'
    const todoId = text(data.todoId) ?? null
    putProgress({ kind: 'assistant', id: `assistant:${executionId}:${segment}`, role, executionId, todoId, content })
    state.modelActivity = { role, executionId, todoId, content }
    return true
  }

  function readToolCall(data: Record<string, unknown>): boolean {
    const executionId = text(data.executionId)
    const toolCallId = text(data.toolCallId)
    const name = text(data.name)
    const status = text(data.status)
    if (!executionId || !toolCallId || !name || !status || !toolStatuses.has(status)) return false
    const key = `${executionId}\u0000${toolCallId}`
    const reported: LiveToolCall = { executionId, role: text(data.role) ?? 'executor', toolCallId, name, status: status as ToolCallStatus }
    const label = text(data.label)
    if (label !== undefined) reported.label = label
    const args = argumentsText(data.arguments)
    if (args !== undefined) reported.arguments = args
    const tail = text(data.outputTail) ?? text(data.result)
    if (tail !== undefined) reported.outputTail = tail
    const todoId = text(data.todoId)
    if (todoId !== undefined) reported.todoId = todoId
    const at = toolIndex.get(key)
    let call: LiveToolCall
    if (at === undefined) {
      call = reported
      toolIndex.set(key, state.toolCalls.length)
      state.toolCalls.push(call)
    } else {
      call = { ...state.toolCalls[at]!, ...reported }
      state.toolCalls[at] = call
    }
    putProgress({ kind: 'tool', id: `tool:${executionId}:${toolCallId}`, call })
    if (isSegment(data.nextOutputSegment)) raiseSegment(executionId, data.nextOutputSegment)
    else if (status === 'running') state.segments.set(executionId, (state.segments.get(executionId) ?? 0) + 1)
    return true
  }

  /** Reads one event of a page or of the channel (type and data in either spelling). */
  function read(eventType: string, data: unknown): boolean {
    if (!isRecord(data)) return false
    if (eventType === 'agent.output') return readOutput(data)
    if (eventType === 'agent.tool_call') return readToolCall(data)
    return false
  }

  /** Appends streamed text (`agent.delta`, not sequenced) to the current segment of its execution. */
  function appendDelta(data: Record<string, unknown>): boolean {
    const delta = text(data.delta)
    const executionId = text(data.executionId)
    if (delta === undefined || !executionId) return false
    const role = text(data.role) ?? 'model'
    const todoId = text(data.todoId) ?? null
    const current = state.modelActivity
    state.modelActivity = current && current.executionId === executionId
      ? { ...current, content: current.content + delta }
      : { role, executionId, todoId, content: delta }
    const id = `assistant:${executionId}:${state.segments.get(executionId) ?? 0}`
    const at = progressIndex.get(id)
    const held = at === undefined ? undefined : state.progress[at]
    if (held && held.kind === 'assistant') putProgress({ ...held, content: held.content + delta })
    else putProgress({ kind: 'assistant', id, role, executionId, todoId, content: delta })
    return true
  }

  return { state, reset, read, appendDelta }
}

export type RunActivity = ReturnType<typeof createRunActivity>
