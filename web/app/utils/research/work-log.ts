import { displayShellCommand, isKnownTool, redactSecrets, toolCallLabel, toolIcon } from '../tool-call-labels'
import { sharedPrefix } from './kept-lists'
import { isRecord, type ResearchEvent, type ResearchMessage } from './types'

// What an agent did, as a work log: its text between groups of tool calls. The entries come from a
// task run's progress or from the thread's messages; research events also read as one-line
// execution messages with icons and status colours.

export type WorkCallStatus = 'running' | 'completed' | 'failed'

export interface WorkCall {
  id: string
  tool: string
  title: string
  detail?: string
  icon: string
  status: WorkCallStatus
  input?: string
  output?: string
  toolCallId?: string
  mcp?: Record<string, unknown>
}

export type WorkEntry = { kind: 'text', id: string, text: string } | { kind: 'call', call: WorkCall }

export type WorkGroup = { kind: 'text', id: string, text: string } | { kind: 'calls', id: string, calls: WorkCall[] }

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === ''

/** A value as the work log shows it: strings as they are, others as JSON; empty values give nothing. */
export function shownValue(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined
  const text = typeof value === 'string' ? value : JSON.stringify(value, null, 2)
  return text === '' || text === undefined ? undefined : text
}

/** Input and output as the log shows them: secret spans replaced, the rest kept. */
export function redactedValue(value: string | undefined): string | undefined {
  return value === undefined ? undefined : redactSecrets(value).text
}

// --- Run progress -------------------------------------------------------------------------------

export interface RunProgressEntry {
  id?: string
  kind: 'assistant' | 'tool' | string
  content?: string
  call?: { id?: string, name: string, status?: string, label?: string, arguments?: string, outputTail?: string }
}

function callStatus(status: unknown): WorkCallStatus {
  if (status === 'running') return 'running'
  if (status === 'failed') return 'failed'
  return 'completed'
}

/** A task run's progress as work entries. */
export function workLogEntries(progress: readonly RunProgressEntry[]): WorkEntry[] {
  const entries: WorkEntry[] = []
  progress.forEach((entry, position) => {
    const id = entry.id ?? String(position)
    if (entry.kind === 'assistant' && !blank(entry.content)) entries.push({ kind: 'text', id, text: entry.content! })
    if (entry.kind !== 'tool' || !entry.call) return
    const { call } = entry
    entries.push({
      kind: 'call',
      call: {
        id: call.id ?? id, tool: call.name, title: toolCallLabel(call), detail: displayShellCommand(call),
        icon: toolIcon(call.name), status: callStatus(call.status), input: shownValue(call.arguments), output: shownValue(call.outputTail),
      },
    })
  })
  return entries
}

/** The elements of a list that belong to one run. */
export function entriesOfRun<T extends { runId?: unknown }>(list: readonly T[], runId: string): T[] {
  return list.filter(entry => entry.runId === runId)
}

// --- Research event lines -----------------------------------------------------------------------

const readTools: Record<string, [string, string]> = {
  readProjects: ['Project', 'Projects'],
  readSpecifications: ['Specification', 'Specifications'],
  readMilestones: ['Milestone', 'Milestones'],
  readTasks: ['Task', 'Tasks'],
  readInsights: ['Insight', 'Insights'],
}
const operations = {
  create: { pending: 'Creation', done: 'Created' },
  update: { pending: 'Update', done: 'Updated' },
  delete: { pending: 'Deletion', done: 'Deleted' },
} as const
const entityOperation = /^(create|update|delete)(Project|Specification|Milestone|Task|Insight)$/
const reviewedTools: Record<string, [string, string]> = {
  answerOptions: ['Waiting for your answer', 'Answer Received'],
  approveNoteChange: ['Review a note change', 'Note change answered'],
  approveSkillChange: ['Review a skill change', 'Skill change answered'],
  proposeNoteKind: ['Review a kind of note', 'Kind saved'],
}

function toolNameOf(metadata: Record<string, unknown>): string {
  const name = metadata.toolName ?? metadata.name
  return typeof name === 'string' ? name : ''
}

function outputOf(metadata: Record<string, unknown>): unknown {
  return metadata.output !== undefined ? metadata.output : metadata.value
}

// A JSON text starts with one of these after white space; anything else is plain text, told
// apart without the cost of a failed parse.
const jsonStart = /^\s*[[{"\-\dtfn]/

/** A call's arguments as the labels read them: JSON text as it is, an object without a round trip through text. */
function callArguments(value: unknown): string | Record<string, unknown> {
  return typeof value === 'string' || isRecord(value) ? value : {}
}

function parsedJson(value: unknown): unknown {
  if (typeof value !== 'string' || !jsonStart.test(value)) return value
  try {
    return JSON.parse(value)
  } catch {
    return value
  }
}

function unwrapped(value: unknown): unknown {
  const parsed = parsedJson(value)
  return isRecord(parsed) && parsed.status === 'success' && 'value' in parsed ? parsed.value : parsed
}

function recordCount(output: unknown): number | undefined {
  const value = unwrapped(output)
  if (Array.isArray(value)) return value.length
  if (isRecord(value) && value.status !== 'denied') return 1
  return undefined
}

const isPending = (type: string) => type === 'interaction.pending' || type === 'tool_call.started'

function entityTitle(output: unknown): string | undefined {
  const value = unwrapped(output)
  if (!isRecord(value)) return undefined
  for (const source of [value.entity, value]) {
    if (!isRecord(source)) continue
    for (const key of ['title', 'name', 'label']) if (!blank(source[key])) return String(source[key]).trim()
  }
  return undefined
}

function notApplied(output: unknown): boolean {
  const value = unwrapped(output)
  return isRecord(value) && (value.approved === false || value.applied === false)
}

function entityLine(type: string, op: keyof typeof operations, noun: string, output: unknown): string {
  const words = operations[op]
  if (isPending(type)) return `Review ${noun} ${words.pending}`
  if (type.endsWith('.cancelled')) return `${noun} ${words.pending} Cancelled`
  if (type.endsWith('.failed')) return `${noun} ${words.pending} Failed`
  if (notApplied(output)) return `${noun} Not ${words.done}`
  const title = op === 'delete' ? undefined : entityTitle(output)
  return `${noun} ${words.done}${title ? ` · ${title}` : ''}`
}

function textOf(record: Record<string, unknown>, keys: readonly string[]): string | undefined {
  for (const key of keys) if (!blank(record[key])) return String(record[key])
  return undefined
}

function argumentsOf(metadata: Record<string, unknown>): Record<string, unknown> {
  const value = parsedJson(metadata.arguments)
  return isRecord(value) ? value : {}
}

const statusWords: Record<string, string> = {
  started: 'started', completed: 'completed', failed: 'failed', cancelled: 'cancelled', running: 'running',
  pending: 'waiting for response', resolved: 'resolved',
}

function statusWordOf(type: string): string {
  const suffix = type.slice(type.lastIndexOf('.') + 1)
  return (Object.hasOwn(statusWords, suffix) ? statusWords[suffix] : undefined) ?? type.replace(/\./g, ' · ').replace(/_/g, ' ')
}

function toolWords(name: string): string {
  return name.replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/[_-]/g, ' ').split(/\s+/).filter(Boolean)
    .map(word => word.charAt(0).toUpperCase() + word.slice(1)).join(' ')
}

function labelStatus(type: string): string {
  if (type.endsWith('.started')) return 'running'
  if (type.endsWith('.failed')) return 'failed'
  return 'completed'
}

// A log names few tools and types many times over: what a tool name or a type says is worked out
// once for each, in tables of a bounded size.
const namesKept = 1000

function kept<T>(table: Map<string, T>, name: string, make: (name: string) => T): T {
  const known = table.get(name)
  if (known !== undefined) return known
  const made = make(name)
  if (table.size < namesKept) table.set(name, made)
  return made
}

const statusWordsOfTypes = new Map<string, string>()
const statusWord = (type: string) => kept(statusWordsOfTypes, type, statusWordOf)

type LineOf = (type: string, metadata: Record<string, unknown>) => string

function readLine(singular: string, plural: string): LineOf {
  return (_, metadata) => {
    const count = recordCount(outputOf(metadata))
    return count === undefined ? `Read ${plural}` : `Read ${count === 1 ? singular : plural} (${count} ${count === 1 ? 'record' : 'records'})`
  }
}

function approveMcpLine(type: string, metadata: Record<string, unknown>): string {
  const args = { ...argumentsOf(metadata), ...metadata }
  const what = [textOf(args, ['serverName', 'server']), textOf(args, ['tool'])].filter(Boolean).join(' · ')
  return isPending(type) ? `Allow ${what || 'an MCP tool'}?` : `${what || 'MCP tool'} answered`
}

function mcpCallLine(_: string, metadata: Record<string, unknown>): string {
  const args = argumentsOf(metadata)
  return [textOf(args, ['server']), textOf(args, ['tool'])].filter(Boolean).join(' · ') || 'MCP tool'
}

function untooledLine(type: string): string {
  return type.startsWith('run.') ? `Research run ${statusWord(type)}` : `Research interaction · ${statusWord(type)}`
}

/** How the events of one tool name read. */
function lineOfTool(tool: string): LineOf {
  if (Object.hasOwn(readTools, tool)) return readLine(...readTools[tool]!)
  const operation = entityOperation.exec(tool)
  if (operation) {
    const op = operation[1] as keyof typeof operations
    const noun = operation[2]!
    return (type, metadata) => entityLine(type, op, noun, outputOf(metadata))
  }
  if (Object.hasOwn(reviewedTools, tool)) {
    const [pending, answered] = reviewedTools[tool]!
    return type => isPending(type) ? pending : answered
  }
  if (tool === 'approveMcpCall') return approveMcpLine
  const mcpTool = /^mcp__(.+?)__(.+)$/.exec(tool)
  if (mcpTool) {
    const line = `${mcpTool[1]} · ${mcpTool[2]}`
    return () => line
  }
  if (tool === 'mcp_find_tools') return () => 'Find MCP tools'
  if (tool === 'mcp_call') return mcpCallLine
  if (tool === 'linkEntities' || tool === 'linkKnowledgeEntries') return type => isPending(type) ? 'Review Link' : 'Entities Linked'
  if (isKnownTool(tool)) {
    return (type, metadata) => toolCallLabel({ name: tool, status: labelStatus(type), arguments: callArguments(metadata.arguments) })
  }
  if (!tool) return untooledLine
  const words = toolWords(tool)
  return () => words
}

const linesOfTools = new Map<string, LineOf>()

/** The readable line of a research event. */
export function researchEventLine(event: Pick<ResearchEvent, 'type' | 'metadata'>): string {
  const metadata = event.metadata ?? {}
  return kept(linesOfTools, toolNameOf(metadata), lineOfTool)(event.type, metadata)
}

/** The icon a tool name gives, else null. */
function toolNameIcon(name: string): string | null {
  const tool = name.toLowerCase()
  if (tool.startsWith('read') || tool.startsWith('search')) return 'i-lucide-search'
  if (tool.startsWith('create')) return 'i-lucide-plus'
  if (tool.startsWith('update')) return 'i-lucide-pencil'
  if (tool.startsWith('delete')) return 'i-lucide-trash-2'
  if (tool.startsWith('link')) return 'i-lucide-link'
  if (tool.includes('shell') || tool.includes('command')) return 'i-lucide-terminal'
  if (tool === 'answeroptions') return 'i-lucide-message-circle-question'
  if (tool.startsWith('mcp_') || tool.startsWith('approvemcpcall')) return 'i-lucide-plug'
  return null
}

const iconsOfTools = new Map<string, string | null>()

/** The icon of a research event, by its tool name. */
export function researchEventIcon(event: Pick<ResearchEvent, 'type' | 'metadata'>): string {
  const icon = kept(iconsOfTools, toolNameOf(event.metadata ?? {}), toolNameIcon)
  if (icon) return icon
  return event.type.startsWith('run.') ? 'i-lucide-bot' : 'i-lucide-wrench'
}

export function researchEventStatusIcon(type: string): string {
  if (type.endsWith('.started')) return 'i-lucide-loader-circle'
  if (type.endsWith('.pending')) return 'i-lucide-clock'
  if (type.endsWith('.failed')) return 'i-lucide-circle-x'
  if (type.endsWith('.cancelled')) return 'i-lucide-circle-stop'
  if (type.endsWith('.completed') || type.endsWith('.resolved')) return 'i-lucide-circle-check'
  return 'i-lucide-circle-help'
}

export type StatusColour = 'error' | 'neutral' | 'primary' | 'success'

export function researchEventStatusColour(type: string): StatusColour {
  if (type.endsWith('.failed')) return 'error'
  if (type.endsWith('.started') || type.endsWith('.pending')) return 'primary'
  if (type.endsWith('.completed') || type.endsWith('.resolved')) return 'success'
  return 'neutral'
}

export function researchEventMergeKey(event: Pick<ResearchEvent, 'id' | 'researchRunId' | 'sequence' | 'type' | 'metadata'>): string {
  const run = event.researchRunId ?? ''
  const toolCallId = event.metadata?.toolCallId
  if (typeof toolCallId === 'string' && toolCallId) return `${run}:tool:${toolCallId}`
  if (event.type.startsWith('run.')) return `${run}:run`
  return `${run}:event:${event.id ?? event.sequence}`
}

function bareExecutionMessage(event: ResearchEvent): ResearchMessage {
  return {
    id: `research-event:${researchEventMergeKey(event)}`,
    role: 'execution',
    content: '',
    timestamp: event.createdAt ?? '',
    researchEvent: { researchRunId: event.researchRunId ?? '', sequence: event.sequence, type: event.type, metadata: event.metadata ?? {} },
  }
}

export function researchExecutionMessage(event: ResearchEvent): ResearchMessage {
  return { ...bareExecutionMessage(event), content: researchEventLine(event) }
}

/** Messages of one merge key become one at the first's place and time; the newer event's metadata lies over the older. */
export function mergeExecutionMessages(messages: readonly ResearchMessage[]): ResearchMessage[] {
  const places = new Map<string, number>()
  const merged: ResearchMessage[] = []
  const changed = new Set<number>()
  for (const message of messages) {
    const event = message.researchEvent
    const place = event ? places.get(message.id!) : undefined
    if (!event || place === undefined) {
      if (event && message.id) places.set(message.id, merged.length)
      if (event && !message.content) changed.add(merged.length)
      merged.push(message)
      continue
    }
    const held = merged[place]!
    const [older, newer] = event.sequence >= held.researchEvent!.sequence ? [held, message] : [message, held]
    const metadata = { ...older.researchEvent!.metadata, ...newer.researchEvent!.metadata }
    merged[place] = { ...newer, timestamp: held.timestamp, researchEvent: { ...newer.researchEvent!, metadata } }
    changed.add(place)
  }
  // Each merged message reads the line of its final event, worked out once.
  for (const place of changed) merged[place] = { ...merged[place]!, content: researchEventLine(merged[place]!.researchEvent!) }
  return merged.filter(message => message.researchEvent?.type !== 'run.completed')
}

/** The events of one merge key so far: the first, the newer, and their metadata laid over one another. */
interface MergedEvents {
  first: ResearchEvent
  newer: ResearchEvent
  metadata: Record<string, unknown>
}

/** A later event of the key: the newer event's fields lie over the older's. */
function mergeEvent(merged: MergedEvents, event: ResearchEvent): void {
  if (event.sequence >= merged.newer.sequence) {
    merged.metadata = { ...merged.metadata, ...event.metadata }
    merged.newer = event
  } else {
    merged.metadata = { ...event.metadata, ...merged.metadata }
  }
}

function executionMessageOf({ first, newer, metadata }: MergedEvents): ResearchMessage {
  const researchEvent = { researchRunId: newer.researchRunId ?? '', sequence: newer.sequence, type: newer.type, metadata }
  return { id: `research-event:${researchEventMergeKey(first)}`, role: 'execution', content: researchEventLine(researchEvent), timestamp: first.createdAt ?? '', researchEvent }
}

// Places by merge key without building the key for every event: tool calls by run and call id,
// run events by run, others by run and id (else sequence).
class MergePlaces {
  private readonly tools = new Map<string, Map<string, number>>()
  private readonly runs = new Map<string, number>()
  private readonly others = new Map<string, Map<string | number, number>>()

  private static inner<K>(outer: Map<string, Map<K, number>>, run: string): Map<K, number> {
    let map = outer.get(run)
    if (!map) {
      map = new Map()
      outer.set(run, map)
    }
    return map
  }

  /** The place already given to the event's key, else `next`, which it then holds. */
  take(event: ResearchEvent, next: number): number {
    const run = event.researchRunId ?? ''
    const toolCallId = event.metadata?.toolCallId
    let map: Map<string | number, number> | Map<string, number>
    let key: string | number
    if (typeof toolCallId === 'string' && toolCallId) {
      map = MergePlaces.inner(this.tools, run)
      key = toolCallId
    } else if (event.type.startsWith('run.')) {
      const held = this.runs.get(run)
      if (held !== undefined) return held
      this.runs.set(run, next)
      return next
    } else {
      map = MergePlaces.inner(this.others, run)
      key = event.id ?? event.sequence
    }
    const held = (map as Map<string | number, number>).get(key)
    if (held !== undefined) return held
    ;(map as Map<string | number, number>).set(key, next)
    return next
  }
}

interface LineSlot extends MergedEvents {
  /** The slot's line; null for a run that completed. */
  message: ResearchMessage | null
  touched: boolean
}

/**
 * The execution lines of a thread's research events, kept between readings: one message per merge
 * key, without `run.completed`. When the events read are the last reading's with more after them,
 * only the new events are read and only the lines of the keys they touch are made again; the other
 * lines stay the very same messages. Any other change reads the whole list afresh.
 */
export class ResearchEventLines {
  private read: readonly ResearchEvent[] = []
  private places = new MergePlaces()
  private slots: LineSlot[] = []

  update(events: readonly ResearchEvent[]): ResearchMessage[] {
    let from = sharedPrefix(this.read, events)
    if (from < this.read.length) {
      from = 0
      this.places = new MergePlaces()
      this.slots = []
    }
    // A reading from nothing makes every slot; otherwise only the slots new events touch are made again.
    const slots = this.slots
    const fresh = slots.length === 0
    const touched: LineSlot[] = []
    for (let index = from; index < events.length; index += 1) {
      const event = events[index]!
      const place = this.places.take(event, slots.length)
      if (place === slots.length) {
        const slot: LineSlot = { first: event, newer: event, metadata: event.metadata ?? {}, message: null, touched: !fresh }
        slots.push(slot)
        if (!fresh) touched.push(slot)
        continue
      }
      const slot = slots[place]!
      mergeEvent(slot, event)
      if (!fresh && !slot.touched) {
        slot.touched = true
        touched.push(slot)
      }
    }
    const remade = fresh ? slots : touched
    for (let index = 0; index < remade.length; index += 1) {
      const slot = remade[index]!
      slot.touched = false
      slot.message = slot.newer.type === 'run.completed' ? null : executionMessageOf(slot)
    }
    this.read = events.slice()
    const messages: ResearchMessage[] = []
    for (let index = 0; index < slots.length; index += 1) {
      const message = slots[index]!.message
      if (message) messages.push(message)
    }
    return messages
  }
}

/**
 * The research events of a thread as one execution message per merge key, without `run.completed`:
 * the same result as merging their bare messages, made with one message per key.
 */
export function researchEventExecutionMessages(events: readonly ResearchEvent[]): ResearchMessage[] {
  return new ResearchEventLines().update(events)
}

// --- Thread messages into work messages ----------------------------------------------------------

/** The MCP call result a tool call's metadata carries, if any. */
export function mcpCallOf(metadata: Record<string, unknown>): Record<string, unknown> | undefined {
  const value = metadata.mcp ?? metadata.mcpResult
  return isRecord(value) ? value : undefined
}

function researchCallStatus(metadata: Record<string, unknown>, type: string): WorkCallStatus {
  if (metadata.status === 'running' || type.endsWith('.started')) return 'running'
  if (metadata.status === 'failed' || type.endsWith('.failed')) return 'failed'
  return 'completed'
}

function shellDetail(tool: string, metadata: Record<string, unknown>): string | undefined {
  return displayShellCommand({ name: tool, arguments: callArguments(metadata.arguments) })
}

function researchEntry(message: ResearchMessage, id: string): WorkEntry | undefined {
  const event = message.researchEvent!
  const { metadata, type } = event
  if (type === 'agent.text') return blank(metadata.text) ? undefined : { kind: 'text', id, text: String(metadata.text) }
  if (!type.startsWith('tool_call.')) return undefined
  const tool = toolNameOf(metadata)
  const toolCallId = typeof metadata.toolCallId === 'string' ? metadata.toolCallId : undefined
  return {
    kind: 'call',
    call: {
      id, tool, title: message.content || researchEventLine(event), detail: shellDetail(tool, metadata), icon: researchEventIcon(event),
      status: researchCallStatus(metadata, type), input: shownValue(metadata.arguments),
      output: shownValue(metadata.error) ?? shownValue(outputOf(metadata)), toolCallId, mcp: mcpCallOf(metadata),
    },
  }
}

function taskEntry(message: ResearchMessage, id: string): WorkEntry | undefined {
  const event = message.taskExecutionEvent!
  if (event.type === 'agent.output') {
    const output = isRecord(event.output) ? event.output : {}
    return output.role === 'planner' || blank(message.content) ? undefined : { kind: 'text', id, text: message.content }
  }
  if (event.type !== 'agent.tool_call' || !isRecord(event.tool)) return undefined
  const { tool } = event
  return {
    kind: 'call',
    call: {
      id, tool: typeof tool.name === 'string' ? tool.name : '', title: message.content, icon: 'i-lucide-wrench',
      status: callStatus(tool.status), input: shownValue(tool.arguments), output: shownValue(tool.result),
      toolCallId: typeof tool.toolCallId === 'string' ? tool.toolCallId : undefined,
    },
  }
}

/** The work entry a thread message gives, if any. */
export function workEntryOf(message: ResearchMessage, position: number): WorkEntry | undefined {
  const id = message.id ?? String(position)
  return message.researchEvent ? researchEntry(message, id) : message.taskExecutionEvent ? taskEntry(message, id) : undefined
}

const sameList = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && sharedPrefix(a, b) === a.length

/**
 * Thread messages as work messages, kept between readings: consecutive entry-giving messages become
 * one work message, and any other message ends the group and stays. Entries of the messages that
 * lead the list unchanged are kept, and a work message whose entries are all the same as last time
 * is the very same message, so what shows it need not draw it again.
 */
export class WorkMessageList {
  private read: readonly ResearchMessage[] = []
  private readEntries: Array<WorkEntry | undefined> = []
  private works = new Map<string, ResearchMessage>()

  /** Each message's entry: the one it had last time, else a new one. */
  private entriesOf(messages: readonly ResearchMessage[]): Array<WorkEntry | undefined> {
    const kept = sharedPrefix(this.read, messages)
    const entries = this.readEntries.slice(0, kept)
    // After a change, the messages read last time past it are looked up by themselves; an entry
    // without its own id is named by its place, so only a message with an id keeps one.
    let earlier: Map<ResearchMessage, WorkEntry | undefined> | undefined
    if (kept < this.read.length) {
      earlier = new Map()
      for (let position = kept; position < this.read.length; position += 1) {
        if (this.read[position]!.id) earlier.set(this.read[position]!, this.readEntries[position])
      }
    }
    for (let position = kept; position < messages.length; position += 1) {
      const message = messages[position]!
      entries.push(earlier?.has(message) ? earlier.get(message) : workEntryOf(message, position))
    }
    this.read = messages.slice()
    this.readEntries = entries
    return entries
  }

  update(messages: readonly ResearchMessage[]): ResearchMessage[] {
    const entries = this.entriesOf(messages)
    const works = new Map<string, ResearchMessage>()
    const result: ResearchMessage[] = []
    let first: ResearchMessage | undefined
    let work: WorkEntry[] = []
    const close = () => {
      if (!first) return
      const id = `work:${first.id ?? result.length}`
      const held = this.works.get(id)
      const message: ResearchMessage = held && sameList(held.work!, work) ? held : { id, role: 'execution', content: '', timestamp: first.timestamp, work }
      works.set(id, message)
      result.push(message)
      first = undefined
      work = []
    }
    for (let position = 0; position < messages.length; position += 1) {
      const entry = entries[position]
      if (!entry) {
        close()
        result.push(messages[position]!)
        continue
      }
      first ??= messages[position]!
      work.push(entry)
    }
    close()
    this.works = works
    return result
  }
}

/** Consecutive entry-giving messages become one work message; any other message ends the group and stays. */
export function workMessages(messages: readonly ResearchMessage[]): ResearchMessage[] {
  return new WorkMessageList().update(messages)
}

// --- Groups and the places they changed ----------------------------------------------------------

/** Text stands alone; consecutive calls form one group, a running call always one of its own. */
export function workGroups(entries: readonly WorkEntry[]): WorkGroup[] {
  return new WorkGroupList().update(entries)
}

/**
 * A work log's groups, kept between readings: the groups of entries that lead the log unchanged
 * are the very same groups, and so is a later group whose calls are all the same as last time, so
 * their rows need not be drawn again.
 */
export class WorkGroupList {
  private read: readonly WorkEntry[] = []
  private groups: WorkGroup[] = []
  /** Where each group's entries begin. */
  private starts: number[] = []

  update(entries: readonly WorkEntry[]): WorkGroup[] {
    const kept = sharedPrefix(this.read, entries)
    // A group that ends before the first changed entry was closed by an unchanged one: it stays.
    let reused = 0
    while (reused < this.groups.length && (this.starts[reused + 1] ?? this.read.length) < kept) reused += 1
    const before = this.groups
    const groups = before.slice(0, reused)
    const starts = this.starts.slice(0, reused)
    const add = (group: WorkGroup, start: number) => {
      const held = before[groups.length]
      const same = held && held.id === group.id && (held.kind === 'text' ? held === group : group.kind === 'calls' && sameList(held.calls, group.calls))
      groups.push(same ? held : group)
      starts.push(start)
    }
    let calls: WorkCall[] = []
    let callsStart = 0
    const close = () => {
      if (calls.length === 0) return
      add({ kind: 'calls', id: `calls:${calls[0]!.id}`, calls }, callsStart)
      calls = []
    }
    for (let index = reused < before.length ? this.starts[reused]! : 0; index < entries.length; index += 1) {
      const entry = entries[index]!
      if (entry.kind === 'text') {
        close()
        add(entry, index)
        continue
      }
      if (entry.call.status === 'running') {
        close()
        add({ kind: 'calls', id: `calls:${entry.call.id}`, calls: [entry.call] }, index)
        continue
      }
      if (calls.length === 0) callsStart = index
      calls.push(entry.call)
    }
    close()
    this.read = entries.slice()
    this.groups = groups
    this.starts = starts
    return groups
  }
}

const refusedBeginnings = ['Invalid ', 'Tool error', 'Error:', 'Refused', 'Denied']
const refusedStatuses = new Set(['refused', 'timed_out', 'not_found', 'error', 'invalid', 'cancelled'])

/** Whether a completed call's tool succeeded, judged by its output. */
export function callSucceeded(output: string | undefined): boolean {
  const text = (output ?? '').trim()
  if (refusedBeginnings.some(beginning => text.startsWith(beginning))) return false
  // Only a JSON object can say that the call was refused.
  if (!text.startsWith('{')) return true
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return true
  }
  if (!isRecord(value)) return true
  if (value.approved === false) return false
  const { status } = value
  return !(typeof status === 'string' && (refusedStatuses.has(status) || status.startsWith('needs_')))
}

const planTool = /^(?:create|update|delete)(?:Specification|Milestone|Task|Feature)s?$/

export interface PlacesChanged {
  notesAdded: number
  notesChanged: number
  planChanges: number
}

export function placesChanged(calls: readonly WorkCall[]): PlacesChanged {
  const places: PlacesChanged = { notesAdded: 0, notesChanged: 0, planChanges: 0 }
  for (const call of calls) {
    if (call.status !== 'completed' || !callSucceeded(call.output)) continue
    if (call.tool === 'knowledge_store') places.notesAdded += 1
    else if (call.tool === 'knowledge_update') places.notesChanged += 1
    else if (planTool.test(call.tool) || call.tool === 'linkEntities') places.planChanges += 1
  }
  return places
}

export function isMcpTool(tool: string): boolean {
  return tool === 'mcp_call' || tool.startsWith('mcp__')
}

type Translate = (key: string, values: Record<string, unknown>, plural?: number) => string

/** A group's summary: its status, counts and the first two titles, with how many more there are. */
export function callGroupSummary(calls: readonly WorkCall[], t: Translate): { status: WorkCallStatus, text: string, tooltip: string } {
  const running = calls.filter(call => call.status === 'running').length
  const failed = calls.filter(call => call.status === 'failed').length
  const parts = [t('work.group.calls', { count: calls.length }, calls.length)]
  if (failed > 0) parts.push(t('work.group.failed', { count: failed }))
  if (running > 0) parts.push(t('work.group.running', { count: running }))
  parts.push(...calls.slice(0, 2).map(call => call.title))
  if (calls.length > 2) parts.push(t('work.group.more', { count: calls.length - 2 }))
  return {
    status: running > 0 ? 'running' : failed > 0 ? 'failed' : 'completed',
    text: parts.join(' · '),
    tooltip: calls.map(call => call.title).join('\n'),
  }
}

/** The running MCP calls of a group that can be stopped: those with a tool call id. */
export function stoppableMcpCalls(calls: readonly WorkCall[]): WorkCall[] {
  return calls.filter(call => call.status === 'running' && !!call.toolCallId && isMcpTool(call.tool))
}

const nonEmptyList = (value: unknown) => Array.isArray(value) && value.length > 0

/** The calls of a group whose MCP result has something to show: a view, artifacts, images, files or links. */
export function callsWithMcpResults(calls: readonly WorkCall[]): WorkCall[] {
  return calls.filter((call) => {
    const mcp = call.mcp
    return !!mcp && (mcp.view === true || ['artifacts', 'images', 'files', 'links'].some(key => nonEmptyList(mcp[key])))
  })
}
