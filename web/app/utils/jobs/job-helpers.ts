import { currentLanguage, translateMessage } from '../../../i18n/translate'
import { formatUsd } from '../budget-formatting'

// The jobs an agent service records for a project: runs, roadmaps, planning, doing, checking,
// fixing, reviews, reports, replies and wake-ups, each with its state, cost and log. This module
// builds their tree and says what each one is, how it stands and why it ran.

export type JobState = 'queued' | 'running' | 'waiting' | 'incomplete' | 'cancelled' | 'done'

export interface JobCost {
  calls?: number
  promptTokens?: number
  completionTokens?: number
  costUsd?: number
}

export interface Job {
  id: string
  parentId?: string | null
  kind: string
  title?: string | null
  state: JobState | string
  outcome?: string | null
  intent?: { id?: string | null, kind?: string | null } | null
  input?: Record<string, unknown> | null
  output?: Record<string, unknown> | null
  actor?: { role?: string | null, model?: string | null } | null
  cost?: JobCost | null
  startedAt?: string | null
  finishedAt?: string | null
  updatedAt?: string | null
  sessionId?: string | null
  now?: string | null
}

export interface JobNode extends Job {
  children: JobNode[]
  totalCost: Required<JobCost>
  treeState: string
  waitingOn?: string
}

export interface JobCommand {
  verb: string
  args?: Record<string, unknown>
  reason?: string
}

export type LookTone = 'info' | 'warning' | 'neutral' | 'error' | 'success'

export interface JobStatusLook {
  icon: string
  tone: LookTone
  label: string
}

const activeStates = new Set(['queued', 'running', 'waiting'])

export const isActiveState = (state: string | null | undefined) => activeStates.has(state ?? '')

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined)
const filled = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() !== '' ? value : undefined)
const record = (value: unknown): Record<string, unknown> | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : undefined
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0)
const startTime = (job: Job) => Date.parse(job.startedAt ?? '') || 0
const byStart = (a: Job, b: Job) => startTime(a) - startTime(b)

function zeroCost(): Required<JobCost> {
  return { calls: 0, promptTokens: 0, completionTokens: 0, costUsd: 0 }
}

function addCost(total: Required<JobCost>, cost: JobCost | null | undefined): void {
  total.calls += count(cost?.calls)
  total.promptTokens += count(cost?.promptTokens)
  total.completionTokens += count(cost?.completionTokens)
  total.costUsd += count(cost?.costUsd)
}

function settle(node: JobNode): void {
  node.children.sort(byStart)
  node.children.forEach(settle)
  node.totalCost = zeroCost()
  addCost(node.totalCost, node.cost)
  for (const child of node.children) addCost(node.totalCost, child.totalCost)
  node.treeState = node.state
  node.waitingOn = undefined
  if (!isActiveState(node.state)) return
  const waitingChild = node.children.find(child => child.treeState === 'waiting')
  if (waitingChild) {
    node.treeState = 'waiting'
    node.waitingOn = waitingChild.waitingOn
  } else if (node.state === 'waiting') {
    node.waitingOn = node.id
  } else if (node.children.some(child => child.treeState === 'running')) {
    node.treeState = 'running'
  }
}

/** The roots of the jobs' tree, each node with its children, summed cost and tree state. */
export function buildJobTree(jobs: readonly Job[]): JobNode[] {
  const nodes = new Map<string, JobNode>()
  for (const job of jobs) {
    const { children: _children, totalCost: _total, treeState: _state, waitingOn: _waiting, ...own } = job as Partial<JobNode> & Job
    nodes.set(job.id, { ...own, children: [], totalCost: zeroCost(), treeState: job.state })
  }
  const roots: JobNode[] = []
  for (const node of nodes.values()) {
    const parent = node.parentId ? nodes.get(node.parentId) : undefined
    if (parent && parent !== node) parent.children.push(node)
    else roots.push(node)
  }
  roots.sort(byStart)
  roots.forEach(settle)
  return roots
}

/** Every job of a tree (as the service sends it, with `children`) as a flat list without them. */
export function flattenJobs(tree: readonly unknown[]): Job[] {
  const jobs: Job[] = []
  const visit = (entry: unknown, parentId: string | null) => {
    const item = record(entry)
    if (!item || typeof item.id !== 'string') return
    const { children, totalCost: _total, treeState: _state, waitingOn: _waiting, ...own } = item
    jobs.push({ ...own, parentId: text(own.parentId) ?? parentId } as Job)
    if (Array.isArray(children)) children.forEach(child => visit(child, item.id as string))
  }
  tree.forEach(entry => visit(entry, null))
  return jobs
}

export function findJob(roots: readonly JobNode[], id: string): JobNode | undefined {
  for (const node of roots) {
    if (node.id === id) return node
    const found = findJob(node.children, id)
    if (found) return found
  }
  return undefined
}

/** The chain from a root to the job, the job last; empty when it is not in the tree. */
export function jobPathTo(roots: readonly JobNode[], id: string): JobNode[] {
  for (const node of roots) {
    if (node.id === id) return [node]
    const below = jobPathTo(node.children, id)
    if (below.length) return [node, ...below]
  }
  return []
}

/** Down the tree through what waits, else what runs. */
export function activeJobPath(roots: readonly JobNode[]): JobNode[] {
  const path: JobNode[] = []
  let level = roots
  for (;;) {
    const next = level.find(node => node.treeState === 'waiting') ?? level.find(node => node.treeState === 'running')
    if (!next) return path
    path.push(next)
    level = next.children
  }
}

/** The job a message to a running piece of work goes to: the last `do` on the path, else the last run. */
export function steerTarget<T extends Job>(path: readonly T[]): T | undefined {
  return path.findLast(job => job.kind === 'do') ?? path.findLast(job => job.kind === 'run')
}

const kindWords: Record<string, string> = {
  plan: 'plan', plan_review: 'planReview', do: 'do', check: 'check', validate: 'check', assess: 'check',
  remediate: 'fix', review: 'review', report: 'report', web_research: 'webResearch',
  web_research_round: 'researchRound', orchestrate: 'wokeUp', turn: 'reply',
}

const wakeReasons: Record<string, string> = {
  blocked: 'blocked', task_incomplete: 'taskIncomplete', budget_warning: 'budgetWarning',
  budget_spent: 'budgetSpent', approval_waiting: 'approvalWaiting', ended: 'ended',
}

const roadmapEvent = /^\[Roadmap event: ([a-z_]+)\]/

export function kindWord(kind: string): string {
  const key = kindWords[kind]
  return key ? translateMessage(`jobs.kinds.${key}`) : kind
}

function wakeReason(job: Job): string | undefined {
  const reason = roadmapEvent.exec(text(job.input?.message) ?? '')?.[1]
  const key = reason && Object.hasOwn(wakeReasons, reason) ? wakeReasons[reason] : undefined
  return key ? translateMessage(`jobs.wake.${key}`) : undefined
}

function baseTitle(job: Job): string {
  const word = kindWord(job.kind)
  if (job.kind === 'turn') {
    const message = filled(job.input?.message)
    return message ? translateMessage('jobs.title.replyTo', { word, message }) : word
  }
  if (job.kind === 'orchestrate') {
    const reason = wakeReason(job)
    return reason ? translateMessage('jobs.title.joined', { word, title: reason }) : word
  }
  const title = text(job.title) ?? ''
  if (title === '') return word
  if (title.toLowerCase().startsWith(word.toLowerCase())) return title
  return translateMessage('jobs.title.joined', { word, title })
}

/** A job's title among its siblings: tries of one intent numbered, equal titles counted. */
export function jobTitle(job: Job, siblings: readonly Job[] = [job]): string {
  const title = text(job.title) ?? ''
  if (job.kind === 'run') {
    const intentId = job.intent?.id
    const tries = intentId ? siblings.filter(other => other.kind === 'run' && other.intent?.id === intentId) : []
    if (tries.length > 1) {
      const position = tries.findIndex(other => other.id === job.id) + 1
      return translateMessage('jobs.title.try', { title, n: position })
    }
    return title
  }
  if (job.kind === 'roadmap') return title
  const base = baseTitle(job)
  const same = siblings.filter(other => other.kind === job.kind && baseTitle(other) === base)
  if (same.length < 2) return base
  return translateMessage('jobs.title.numbered', { title: base, n: same.findIndex(other => other.id === job.id) + 1 })
}

/** The icon, tone and word of a job's tree state. */
export function jobStatusLook(node: Pick<JobNode, 'treeState' | 'outcome'>): JobStatusLook {
  const look = (icon: string, tone: LookTone, key: string) => ({ icon, tone, label: translateMessage(`jobs.status.${key}`) })
  switch (node.treeState) {
    case 'running': return look('i-lucide-loader-circle', 'info', 'running')
    case 'waiting': return look('i-lucide-triangle-alert', 'warning', 'waiting')
    case 'queued': return look('i-lucide-clock', 'neutral', 'queued')
    case 'cancelled': return look('i-lucide-circle-slash', 'neutral', 'stopped')
    case 'incomplete':
      return node.outcome === 'impossible'
        ? look('i-lucide-ban', 'warning', 'impossible')
        : look('i-lucide-circle-x', 'error', 'incomplete')
  }
  if (node.outcome === 'failed') return look('i-lucide-circle-x', 'error', 'failed')
  if (node.outcome === 'partial') return look('i-lucide-circle-dashed', 'warning', 'partial')
  return look('i-lucide-circle-check', 'success', 'done')
}

export function isOpenWorthy(node: Pick<JobNode, 'treeState' | 'outcome'>): boolean {
  return isActiveState(node.treeState) || node.outcome === 'failed' || node.outcome === 'impossible'
}

export function jobCostText(node: Pick<JobNode, 'totalCost'>): string {
  return node.totalCost.costUsd > 0 ? formatUsd(node.totalCost.costUsd) : ''
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
}

/** How long an active job has run, or when an ended one ended. */
export function jobTimeText(job: Job, now: number, locale = currentLanguage()): string {
  if (isActiveState(job.state)) {
    const minutes = Math.floor(Math.max(0, now - startTime(job)) / 60_000)
    if (minutes < 1) return translateMessage('jobs.time.justNow')
    if (minutes < 60) return translateMessage('jobs.time.minutes', { n: minutes })
    return translateMessage('jobs.time.hoursMinutes', { h: Math.floor(minutes / 60), m: minutes % 60 })
  }
  const at = Date.parse(job.finishedAt ?? '') || Date.parse(job.updatedAt ?? '')
  if (!at) return ''
  const time = new Date(at)
  const clock = time.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' })
  if (sameDay(time, new Date(now))) return clock
  return `${time.toLocaleDateString(locale, { month: 'short', day: 'numeric' })} ${clock}`
}

/** Why a job ran, when that is not plain from its kind. */
export function jobWhyText(job: Job): string | undefined {
  if (job.output?.continuedAfterRestart) return translateMessage('jobs.why.restart')
  if (job.kind === 'turn') return translateMessage('jobs.why.reply')
  if (job.kind !== 'orchestrate') return undefined
  const message = (text(job.input?.message) ?? '').replace(roadmapEvent, '')
  const said = message.trim().split(/\n\s*\n/)[0]?.trim() ?? ''
  return said ? translateMessage('jobs.why.wokeSaid', { said }) : translateMessage('jobs.why.woke')
}

/** What went wrong with a job that failed, cannot be done or ended unfinished. */
export function jobProblemText(job: Job): string | undefined {
  if (job.outcome !== 'failed' && job.outcome !== 'impossible' && job.state !== 'incomplete') return undefined
  return filled(job.output?.error)
    ?? filled(record(job.output?.impossible)?.reason)
    ?? (filled(job.output?.reason) !== 'failed' ? filled(job.output?.reason) : undefined)
}

const pastTense: Record<string, string> = {
  pause: 'pause', resume: 'resume', stop: 'stop', rerun: 'rerun', accept: 'accept', answer: 'answer',
  steer: 'steer', revert: 'revert', edit: 'edit', budget: 'budget', replan: 'replan', replanned: 'replanned',
  replan_failed: 'replanFailed',
}

export interface CommandEntry {
  verb?: string | null
  by?: string | null
  text?: string | null
  reason?: string | null
  outcome?: string | null
  error?: string | null
}

/** A command line of a job's log, in Markdown italics. */
export function jobCommandText(entry: CommandEntry): string {
  return `*${commandSentence(entry)}*`
}

/** A command line of a job's log as plain text. */
export function commandSentence(entry: CommandEntry): string {
  const whoKey = entry.by === 'agent' ? 'agent' : entry.by === 'planner' ? 'planner' : 'you'
  const who = translateMessage(`jobs.command.by.${whoKey}`)
  const verb = filled(entry.verb)
  const what = !verb
    ? translateMessage('jobs.command.verbs.missing')
    : Object.hasOwn(pastTense, verb) ? translateMessage(`jobs.command.verbs.${pastTense[verb]}`) : verb
  const message = (verb === 'steer' || verb === 'replan') && filled(entry.text)
    ? translateMessage('jobs.command.message', { text: entry.text })
    : filled(entry.reason) ? ` — ${entry.reason}` : ''
  const failed = entry.outcome === 'failed'
    ? translateMessage('jobs.command.failed', { error: (filled(entry.error) ?? translateMessage('jobs.command.refused')).replace(/\.$/, '') })
    : ''
  return `${who} ${what}${message}${failed}.`
}

export function isCommandFailed(entry: CommandEntry): boolean {
  return entry.outcome === 'failed'
}

export interface JobContractEvidence { id: string, condition: string }

export interface JobContract {
  todoId: string
  title?: string
  doneWhen?: string
  evidence?: JobContractEvidence[]
  scope?: string[]
  version?: number
}

/** What a `do` or `check` job on a to-do must do, read from its input. */
export function jobContract(job: Job): JobContract | undefined {
  if (job.kind !== 'do' && job.kind !== 'check') return undefined
  if (job.intent?.kind !== 'todo') return undefined
  const input = job.input ?? {}
  const todoId = text(input.todoId)
  if (todoId === undefined) return undefined
  const contract: JobContract = { todoId }
  if (text(input.title) !== undefined) contract.title = input.title as string
  if (text(input.doneWhen) !== undefined) contract.doneWhen = input.doneWhen as string
  const evidence = (Array.isArray(input.evidence) ? input.evidence : [])
    .map(record)
    .filter((entry): entry is Record<string, unknown> => !!entry && typeof entry.id === 'string' && typeof entry.condition === 'string')
    .map(entry => ({ id: entry.id as string, condition: entry.condition as string }))
  if (evidence.length) contract.evidence = evidence
  const scope = (Array.isArray(input.scope) ? input.scope : []).filter((entry): entry is string => typeof entry === 'string')
  if (scope.length) contract.scope = scope
  if (typeof input.version === 'number' && input.version > 1) contract.version = input.version
  return contract
}

/** The contract an edit sends: evidence keeps the ids of unchanged conditions, new lines are `e{position}`. */
export function editedContract(contract: JobContract, doneWhen: string, evidenceLines: string, scopeLines: string) {
  const lines = (value: string) => value.split('\n').map(line => line.trim()).filter(Boolean)
  const existing = contract.evidence ?? []
  return {
    doneWhen: doneWhen.trim(),
    evidence: lines(evidenceLines).map((condition, index) => ({
      id: existing.find(entry => entry.condition === condition)?.id ?? `e${index + 1}`,
      condition,
    })),
    scope: lines(scopeLines),
  }
}

export interface JobReportData {
  headline?: string
  notDone: { title: string, reason: string }[]
  files: { path: string, action: string }[]
  lessons: { title: string, reason: string, suggestions: string[] }[]
  openQuestions: string[]
}

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : [])
const texts = (value: unknown): string[] =>
  (typeof value === 'string' ? [value] : list(value)).filter((entry): entry is string => typeof entry === 'string' && entry.trim() !== '')

/** What a report job says: the steps done, the files changed, the lessons and what stays open. */
export function jobReport(job: Job): JobReportData | undefined {
  if (job.kind !== 'report' || !job.output) return undefined
  const output = job.output
  const files = list(output.files).map(record)
    .filter((entry): entry is Record<string, unknown> => typeof entry?.path === 'string')
    .map(entry => ({ path: entry.path as string, action: filled(entry.action) ?? 'changed' }))
  const lessons = list(output.lessons).map(record)
    .filter((entry): entry is Record<string, unknown> => typeof entry?.reason === 'string')
    .map(entry => ({ title: text(entry.title) ?? '', reason: entry.reason as string, suggestions: texts(entry.suggestions) }))
  const report: JobReportData = { files, lessons, notDone: [], openQuestions: [] }
  if (Array.isArray(output.steps)) {
    const steps = output.steps.map(record).filter((entry): entry is Record<string, unknown> => !!entry)
    const done = steps.filter(step => step.result === 'done').length
    const partial = steps.filter(step => step.result === 'partial').length
    report.headline = headline(done, steps.length)
      + (partial ? translateMessage('jobs.report.partial', { n: partial }) : '')
    report.notDone = steps.filter(step => step.result !== 'done').map(step => ({
      title: text(step.title) ?? '',
      reason: filled(step.reason) ?? (text(step.result) ?? '').replace('_', ' '),
    }))
  } else if (typeof output.total === 'number') {
    report.headline = headline(count(output.done), output.total)
  }
  const titles = report.notDone.map(step => step.title).filter(Boolean)
  report.openQuestions = texts(output.openQuestions)
    .filter(question => !titles.some(title => question.startsWith(`${title}:`)))
  return report
}

function headline(done: number, total: number): string {
  return translateMessage('jobs.report.headline', { done, total, count: total })
}
