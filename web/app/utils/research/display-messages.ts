import { isRecord, type ResearchApplyResult, type ResearchAttachment, type ResearchImagePreview, type ResearchMessage, type StoredResearchMessage } from './types'

// Stored messages into the messages the conversation shows: attachments become fields, a proposal
// learns about its cancellation, resolution and apply result from any later message, and task-run
// bookkeeping stays hidden.

interface ProposalOutcomes {
  cancelled: Set<string>
  resolved: Set<string>
  /** The latest apply result attachment per proposal. */
  applyResults: Map<string, ResearchAttachment>
}

const noAttachments: ResearchAttachment[] = []

function attachmentsOf(message: StoredResearchMessage): ResearchAttachment[] {
  const { attachments } = message
  if (!Array.isArray(attachments) || attachments.length === 0) return noAttachments
  return attachments.every(isRecord) ? attachments : attachments.filter(isRecord) as ResearchAttachment[]
}

function proposalIdOf(attachment: ResearchAttachment): string | undefined {
  return typeof attachment.proposalMessageId === 'string' ? attachment.proposalMessageId : undefined
}

function applyResultOf(attachment: ResearchAttachment): ResearchApplyResult {
  return {
    proposalMessageId: proposalIdOf(attachment),
    appliedChangeIds: attachment.appliedChangeIds,
    conflictedChangeIds: attachment.conflictedChangeIds,
    pendingChangeIds: attachment.pendingChangeIds,
  }
}

function collectOutcomes(messages: readonly StoredResearchMessage[]): ProposalOutcomes {
  const outcomes: ProposalOutcomes = { cancelled: new Set(), resolved: new Set(), applyResults: new Map() }
  for (const message of messages) {
    for (const attachment of attachmentsOf(message)) {
      const proposalId = proposalIdOf(attachment)
      if (!proposalId) continue
      if (attachment.kind === 'research-cancellation') outcomes.cancelled.add(proposalId)
      else if (attachment.kind === 'research-suggestion-resolution' && attachment.resolution === 'specification-created') outcomes.resolved.add(proposalId)
      else if (attachment.kind === 'research-apply-result') outcomes.applyResults.set(proposalId, attachment)
    }
  }
  return outcomes
}

function imageOf(attachment: ResearchAttachment): ResearchImagePreview {
  const image: ResearchImagePreview = { id: String(attachment.id ?? ''), name: String(attachment.fileName ?? ''), bytes: attachment.bytes }
  if (attachment.originalBytes !== undefined) image.originalBytes = attachment.originalBytes
  if (typeof attachment.width === 'number' && typeof attachment.height === 'number') {
    image.width = attachment.width
    image.height = attachment.height
  }
  return image
}

function hasPendingChanges(result: ResearchApplyResult | undefined): boolean {
  return !result || (Array.isArray(result.pendingChangeIds) && result.pendingChangeIds.length > 0)
}

function applyAttachment(shown: ResearchMessage, attachment: ResearchAttachment): void {
  switch (attachment.kind) {
    case 'research-change-set':
      shown.target = attachment.target
      shown.changes = attachment.changes
      shown.summary = attachment.summary
      shown.changeSetId = attachment.changeSetId
      shown.pending = true
      break
    case 'research-apply-result':
      shown.applyResult ??= applyResultOf(attachment)
      break
    case 'research-create-project':
      shown.createProjectSuggestion = attachment.suggestion
      break
    case 'research-suggestions':
      shown.suggestions = attachment.suggestions
      shown.answerOptions = attachment.answerOptions
      shown.answerOptionsMode = attachment.answerOptionsMode
      shown.answerForms = attachment.answerForms
      shown.targetSwitch = attachment.targetSwitch
      shown.target = attachment.target
      break
    case 'research-decision-scope':
      shown.aboutDecision = attachment.question
      break
    case 'research-image':
      (shown.images ??= []).push(imageOf(attachment))
      break
    case 'research-focus':
      shown.focus = attachment.target
      shown.focusByAgent = attachment.by === 'agent'
      break
    case 'research-turn-usage':
      shown.usage = {
        promptTokens: attachment.promptTokens,
        completionTokens: attachment.completionTokens,
        costUsd: attachment.costUsd,
        modelCalls: attachment.modelCalls,
      }
      break
  }
}

const passedThrough = ['isPinned', 'feedback', 'readStatus', 'taskExecutionRunId', 'taskExecutionSequence'] as const

function toShown(message: StoredResearchMessage, outcomes: ProposalOutcomes): ResearchMessage {
  const shown: ResearchMessage = {
    id: message.id,
    role: message.role as ResearchMessage['role'],
    content: message.content,
    timestamp: message.timestamp,
  }
  for (const key of passedThrough) {
    if (message[key] !== undefined) (shown as unknown as Record<string, unknown>)[key] = message[key]
  }
  const attachments = attachmentsOf(message)
  for (const attachment of attachments) applyAttachment(shown, attachment)
  const proposalResult = outcomes.applyResults.get(message.id)
  if (proposalResult) shown.applyResult = applyResultOf(proposalResult)
  if (outcomes.resolved.has(message.id)) shown.specificationResolved = true
  if (outcomes.cancelled.has(message.id)) {
    shown.cancelled = true
    shown.pending = false
  } else if (shown.pending) {
    shown.pending = hasPendingChanges(shown.applyResult)
  }
  return shown
}

function isKept(message: StoredResearchMessage): boolean {
  if (message.role === 'user' || message.role === 'assistant') return true
  return message.role === 'system' && !message.taskExecutionRunId
}

// What a shown message was made from besides its stored message. While these stay, the stored
// message keeps its shown one: a new page or message leaves the rows already drawn as they are.
interface ShownFrom {
  shown: ResearchMessage
  applyResult: ResearchAttachment | undefined
  resolved: boolean
  cancelled: boolean
  request: string | undefined
}

const shownMessages = new WeakMap<StoredResearchMessage, ShownFrom>()

// A long thread holds one record per message and lists them all again on every change: the record
// is one literal of its own fields, and nothing is allocated while a shown message is kept.
function shownOf(message: StoredResearchMessage, outcomes: ProposalOutcomes, request: string | undefined): ResearchMessage {
  const applyResult = outcomes.applyResults.get(message.id)
  const resolved = outcomes.resolved.has(message.id)
  const cancelled = outcomes.cancelled.has(message.id)
  const known = shownMessages.get(message)
  if (known && known.applyResult === applyResult && known.resolved === resolved
    && known.cancelled === cancelled && known.request === request) return known.shown
  const shown = toShown(message, outcomes)
  if (shown.role === 'assistant') {
    if (request !== undefined) shown.request = request
    shown.retryable = true
  }
  shownMessages.set(message, { shown, applyResult, resolved, cancelled, request })
  return shown
}

export function toDisplayMessages(storedMessages: readonly StoredResearchMessage[]): ResearchMessage[] {
  // Outcomes count from every message of the thread, also those not shown.
  const outcomes = collectOutcomes(storedMessages)
  const shown: ResearchMessage[] = []
  let lastUserContent: string | undefined
  for (const message of storedMessages) {
    if (!isKept(message)) continue
    const entry = shownOf(message, outcomes, message.role === 'assistant' ? lastUserContent : undefined)
    if (entry.role === 'user') lastUserContent = entry.content
    shown.push(entry)
  }
  return sortConversation(shown)
}

// A long thread is sorted again on every change; each message's time is read from its text once.
const parsedTimes = new WeakMap<ResearchMessage, { timestamp: string, time: number }>()

/** A message's time in milliseconds; one without a readable time comes last. */
export function conversationTime(message: ResearchMessage): number {
  const known = parsedTimes.get(message)
  if (known && known.timestamp === message.timestamp) return known.time
  const parsed = Date.parse(message.timestamp)
  const time = Number.isNaN(parsed) ? Number.POSITIVE_INFINITY : parsed
  parsedTimes.set(message, { timestamp: message.timestamp, time })
  return time
}

function runOf(message: ResearchMessage): { key: string, sequence: number } | undefined {
  if (message.taskExecutionEvent) return { key: `task:${message.taskExecutionEvent.runId}`, sequence: message.taskExecutionEvent.sequence }
  if (message.researchEvent) return { key: `research:${message.researchEvent.researchRunId}`, sequence: message.researchEvent.sequence }
  return undefined
}

/** Within messages of one time, each run's messages take the places its messages hold, in sequence order. */
function orderRunsWithin(group: ResearchMessage[]): ResearchMessage[] {
  const places = new Map<string, number[]>()
  group.forEach((message, index) => {
    const run = runOf(message)
    if (run) (places.get(run.key) ?? places.set(run.key, []).get(run.key)!).push(index)
  })
  const ordered = group.slice()
  for (const indexes of places.values()) {
    if (indexes.length < 2) continue
    const bySequence = indexes.map(index => group[index]!).sort((a, b) => runOf(a)!.sequence - runOf(b)!.sequence)
    indexes.forEach((place, rank) => { ordered[place] = bySequence[rank]! })
  }
  return ordered
}

/** Time order (messages without a readable time last); equal times keep their order except within a run. */
export function sortConversation(messages: readonly ResearchMessage[]): ResearchMessage[] {
  const times = messages.map(conversationTime)
  const inOrder = times.every((time, index) => index === 0 || times[index - 1]! <= time)
  const order = messages.map((_, index) => index)
  if (!inOrder) order.sort((a, b) => (times[a] === times[b] ? a - b : times[a]! < times[b]! ? -1 : 1))
  const sorted: ResearchMessage[] = []
  let start = 0
  while (start < order.length) {
    let end = start + 1
    while (end < order.length && times[order[end]!] === times[order[start]!]) end += 1
    if (end - start === 1) sorted.push(messages[order[start]!]!)
    else sorted.push(...orderRunsWithin(order.slice(start, end).map(index => messages[index]!)))
    start = end
  }
  return sorted
}
