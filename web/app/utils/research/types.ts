// The records of a conversation thread as the service sends them and as the conversation shows them.
import type { WorkEntry } from './work-log'

export type ResearchRole = 'user' | 'assistant' | 'system' | 'execution'

export interface ResearchAttachment {
  kind: string
  [field: string]: unknown
}

/** A message as the service stores it (message lists and `message` events). */
export interface StoredResearchMessage {
  id: string
  sessionId?: string
  role: string
  content: string
  timestamp: string
  attachments?: ResearchAttachment[]
  isPinned?: unknown
  feedback?: unknown
  readStatus?: unknown
  taskExecutionRunId?: string
  taskExecutionSequence?: number
}

export interface ResearchApplyResult {
  proposalMessageId?: string
  appliedChangeIds?: unknown
  conflictedChangeIds?: unknown
  pendingChangeIds?: unknown
}

export interface ResearchImagePreview {
  id: string
  name: string
  bytes: unknown
  originalBytes?: unknown
  width?: number
  height?: number
  previewUrl?: string
}

export interface ResearchRunEventRef {
  researchRunId: string
  sequence: number
  type: string
  metadata: Record<string, unknown>
}

export interface TaskExecutionEventRef {
  runId: string
  sequence: number
  type: string
  [field: string]: unknown
}

/** A message as the conversation shows it. */
export interface ResearchMessage {
  id?: string
  role: ResearchRole
  content: string
  timestamp: string
  isPinned?: unknown
  feedback?: unknown
  readStatus?: unknown
  taskExecutionRunId?: string
  taskExecutionSequence?: number
  target?: unknown
  changes?: unknown
  summary?: unknown
  changeSetId?: unknown
  applyResult?: ResearchApplyResult
  pending?: boolean
  cancelled?: boolean
  specificationResolved?: boolean
  createProjectSuggestion?: unknown
  suggestions?: unknown
  answerOptions?: unknown
  answerOptionsMode?: unknown
  answerForms?: unknown
  targetSwitch?: unknown
  aboutDecision?: unknown
  images?: ResearchImagePreview[]
  focus?: unknown
  focusByAgent?: boolean
  usage?: unknown
  request?: string
  retryable?: boolean
  researchEvent?: ResearchRunEventRef
  taskExecutionEvent?: TaskExecutionEventRef
  work?: WorkEntry[]
}

export interface ResearchEvent {
  id?: string
  sessionId?: string
  researchRunId?: string
  sequence: number
  type: string
  metadata?: Record<string, unknown>
  createdAt?: string
}

/** The realtime envelope of one service event. */
export interface ResearchServiceEvent {
  id: string
  type: string
  scope?: { sessionId?: string, projectId?: string } | null
  data?: unknown
}

/** The answer streamed so far; at most one per panel. */
export interface StreamedAssistant {
  sessionId: string
  researchRunId: string
  sequence: number
  content: string
  assistantMessageId?: string
}

export type ExecutionPhase = 'sending' | 'waiting' | 'generating' | 'retrying' | 'completed' | 'failed' | 'cancelled'

export interface AgentExecutionStatus {
  sessionId?: string
  researchRunId?: string
  taskExecutionRunId?: string
  executionId?: string
  phase: ExecutionPhase
  attempt?: number
  timestamp?: string
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}
