import { isRecord } from './types'

// A tool call the agent waits on, and the value each kind of answer sends back. Cards and spoken answers
// use the same builders so both say the same thing to the service.

export interface PendingToolCall {
  toolCallId: string
  name: string
  args: Record<string, unknown>
  sessionId?: string
  projectId?: string
}

export type ApprovedEntity = { kind: string, id?: string }

/** Tools after whose "Inspecting {name}" status a pending call is looked for. */
export const inspectedToolNames: readonly string[] = [
  'answerOptions', 'shell_execute', 'web_request', 'linkEntities', 'linkKnowledgeEntries', 'proposeNoteKind',
  'knowledge_store', 'knowledge_update', 'knowledge_delete', 'createProject', 'createSpecification', 'createMilestone',
  'createTask', 'createInsight', 'updateProject', 'updateSpecification', 'updateMilestone', 'updateTask', 'updateInsight',
  'deleteProject', 'deleteSpecification', 'deleteMilestone', 'deleteTask', 'deleteInsight', 'addTasks', 'removeTask',
  'reorderTasks', 'chooseNextTask', 'skipTask', 'startTaskRun', 'controlTaskRun', 'controlRoadmap', 'requestBudget',
]

const inspectingPrefix = 'Inspecting '
const entityKinds: Record<string, string> = {
  Project: 'project', Specification: 'specification', Milestone: 'milestone', Task: 'task', Insight: 'insight',
}

export function toolName(name: string): string {
  return name.split('.').pop() ?? name
}

/** The call carried by an event or a listed entry; anything not shaped like one gives null. */
export function pendingToolCallOf(data: unknown): PendingToolCall | null {
  if (!isRecord(data)) return null
  const source = 'toolCallId' in data ? data : data.data
  if (!isRecord(source)) return null
  const { toolCallId, name, args } = source
  if (typeof toolCallId !== 'string' || typeof name !== 'string' || !isRecord(args)) return null
  return {
    toolCallId, name, args,
    ...(typeof source.sessionId === 'string' ? { sessionId: source.sessionId } : {}),
    ...(typeof source.projectId === 'string' ? { projectId: source.projectId } : {}),
  }
}

export function isInspectingStatus(message: unknown): boolean {
  return typeof message === 'string' && message.startsWith(inspectingPrefix)
    && inspectedToolNames.includes(message.slice(inspectingPrefix.length).trim())
}

function objectOfJson(value: unknown): Record<string, unknown> | null {
  if (isRecord(value)) return value
  if (typeof value !== 'string') return null
  try {
    const parsed: unknown = JSON.parse(value)
    return isRecord(parsed) ? parsed : null
  } catch {
    return null
  }
}

/** What the call proposes: the `args` inside its arguments when those are an object (or its JSON text), else the arguments. */
export function toolPayload(call: PendingToolCall): Record<string, unknown> {
  return objectOfJson(call.args.args) ?? call.args
}

export function isCreateTool(name: string): boolean {
  return toolName(name).startsWith('create')
}

export function isUpdateTool(name: string): boolean {
  return toolName(name).startsWith('update')
}

const plainApprovalTools = ['linkEntities', 'linkKnowledgeEntries', 'proposeNoteKind', 'approveSkillChange', 'approveRoadmapDecision']

export const declined = Object.freeze({ approved: false })

export function shellApprovalValue(
  decision: 'approve' | 'remember_and_approve' | 'cancel', projectId: string | null | undefined, rememberPatterns: readonly string[],
): { decision: string } | null {
  if (decision === 'remember_and_approve' && !canRemember(projectId, rememberPatterns)) return null
  return { decision }
}

export function canRemember(projectId: string | null | undefined, rememberPatterns: readonly string[]): boolean {
  return !!projectId && rememberPatterns.length > 0
}

export function untrustedContentValue(decision: string): { decision: string } | null {
  return ['trim', 'summarize', 'accept', 'skip'].includes(decision) ? { decision } : null
}

export function mcpCallValue(decision: 'allow' | 'always' | 'deny', reason?: string): { decision: string, reason?: string } {
  const trimmed = reason?.trim()
  return decision === 'deny' && trimmed ? { decision, reason: trimmed } : { decision }
}

export interface AnswerOption {
  id: string
  label?: string
  description?: string
  value?: unknown
}

export function answerOptionValue(option: AnswerOption): unknown {
  return option.value !== undefined ? option.value : option.id
}

export function answerOptionsValue(selectedIds: readonly string[]): string[] {
  return [...selectedIds]
}

export function answerOptionsOf(payload: Record<string, unknown>): AnswerOption[] {
  let options: unknown = payload.options
  if (typeof options === 'string') {
    try { options = JSON.parse(options) } catch { options = [] }
  }
  if (!Array.isArray(options)) return []
  return options.filter(isRecord).filter(option => typeof option.id === 'string').map(option => option as unknown as AnswerOption)
}

export interface NoteDraft {
  title: string
  content: string
}

/** Approving a note change sends as edits only the fields that were changed to something not blank. */
export function noteChangeValue(proposed: NoteDraft, edited: NoteDraft): { approved: true, edits?: Partial<NoteDraft> } {
  const edits: Partial<NoteDraft> = {}
  if (edited.title.trim() && edited.title !== proposed.title) edits.title = edited.title
  if (edited.content.trim() && edited.content !== proposed.content) edits.content = edited.content
  return Object.keys(edits).length > 0 ? { approved: true, edits } : { approved: true }
}

/** Approving the generic panel: plain for links and kinds, else the approved JSON; null when the text does not parse. */
export function genericApprovalValue(name: string, jsonText: string): Record<string, unknown> | null {
  if (plainApprovalTools.includes(toolName(name))) return { approved: true }
  let approved: unknown
  try {
    approved = JSON.parse(jsonText)
  } catch {
    return null
  }
  if (isCreateTool(name)) return { approved: true, data: isRecord(approved) && 'data' in approved ? approved.data : approved }
  return { approved: true, changes: approved }
}

/** The approved change the service reported as not applied, with its reason when it gave one. */
export function notAppliedError(answer: unknown): { notApplied: true, error: string | null } | null {
  const value = isRecord(answer) ? answer.value : null
  if (!isRecord(value) || value.approved !== true || value.applied !== false) return null
  return { notApplied: true, error: typeof value.error === 'string' && value.error ? value.error : null }
}

function idOf(value: unknown): string | undefined {
  return isRecord(value) && typeof value.id === 'string' && value.id ? value.id : undefined
}

/** The record an applied call changed, as the host is told about it. */
export function appliedEntity(call: PendingToolCall, answer: unknown): ApprovedEntity | null {
  const tool = toolName(call.name)
  const match = /^(create|update|delete)(Project|Specification|Milestone|Task|Insight)$/.exec(tool)
  const kind = tool === 'linkEntities' ? 'insight' : match ? entityKinds[match[2]!] : undefined
  if (!kind) return null
  const payload = toolPayload(call)
  const value = isRecord(answer) ? answer.value : null
  const id = idOf(payload) ?? idOf(isRecord(value) ? value.entity : null) ?? idOf(payload.source)
  return id ? { kind, id } : { kind }
}

export function isApprovedAndApplied(answer: unknown): boolean {
  const value = isRecord(answer) ? answer.value : null
  return isRecord(value) && value.approved === true && value.applied !== false
}

const roadmapAnswers: Record<string, [string, string]> = {
  skipTask: ['skipIt', 'keepIt'],
  removeTask: ['removeIt', 'keepIt'],
  addTasks: ['addThem', 'dontAdd'],
  requestBudget: ['moreBudget', 'notNow'],
  addTarget: ['makeTarget', 'notNow'],
  removeTarget: ['removeIt', 'keepIt'],
  'controlRoadmap:end': ['endIt', 'keepGoing'],
  'controlTaskRun:accept': ['accept', 'dontAccept'],
  'controlTaskRun:stop': ['stopIt', 'keepGoing'],
}

/** The catalogue keys (under approvals.roadmap) of the yes and no buttons of a proposed roadmap step. */
export function roadmapDecisionAnswers(args: Record<string, unknown>): { yes: string, no: string } {
  const tool = typeof args.tool === 'string' ? args.tool : ''
  const action = isRecord(args.arguments) && typeof args.arguments.action === 'string' ? args.arguments.action : ''
  const [yes, no] = roadmapAnswers[`${tool}:${action}`] ?? roadmapAnswers[tool] ?? ['yes', 'no']
  return { yes, no }
}

export type DiffLine = { kind: 'added' | 'removed' | 'same', text: string }

/** A line-by-line difference of two texts (longest common subsequence). */
export function lineDifference(current: string, proposed: string): DiffLine[] {
  const a = current.split('\n')
  const b = proposed.split('\n')
  const lengths = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0))
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      lengths[i]![j] = a[i] === b[j] ? lengths[i + 1]![j + 1]! + 1 : Math.max(lengths[i + 1]![j]!, lengths[i]![j + 1]!)
    }
  }
  const lines: DiffLine[] = []
  let i = 0
  let j = 0
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) { lines.push({ kind: 'same', text: a[i]! }); i += 1; j += 1 }
    else if (lengths[i + 1]![j]! >= lengths[i]![j + 1]!) { lines.push({ kind: 'removed', text: a[i]! }); i += 1 }
    else { lines.push({ kind: 'added', text: b[j]! }); j += 1 }
  }
  while (i < a.length) lines.push({ kind: 'removed', text: a[i++]! })
  while (j < b.length) lines.push({ kind: 'added', text: b[j++]! })
  return lines
}
