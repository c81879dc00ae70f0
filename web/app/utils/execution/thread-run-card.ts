import { pendingShellApproval, requiresUserAction, runEscalation } from './escalations'
import { isRecord } from './task-run'

// What the run card of a thread shows: the state, the task's title, one detail line and how much
// of the run's TODO list is done.

export type ThreadRunCardState = 'queued' | 'running' | 'waiting' | 'done' | 'incomplete' | 'cancelled'

export type ThreadRunCardDetail =
  | { kind: 'review' | 'shellApproval' | 'contentReview' | 'waitingForYou' }
  | { kind: 'steps', done: number, total: number }
  | { kind: 'text', text: string }

export interface ThreadRunCard {
  state: ThreadRunCardState
  title: string | null
  detail: ThreadRunCardDetail
  percent: number
}

const states = new Set<string>(['queued', 'running', 'waiting', 'done', 'incomplete', 'cancelled'])
const doneTodoStatuses = new Set(['completed', 'done', 'verified'])

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

function todosOf(run: Record<string, unknown>): Record<string, unknown>[] {
  const list = Array.isArray(run.todos) ? run.todos : Array.isArray(run.todoItems) ? run.todoItems : []
  return list.filter(isRecord)
}

function waitsForShellApproval(run: Record<string, unknown>): boolean {
  if (pendingShellApproval(run) || run.waitingReason === 'shell_approval') return true
  const escalation = runEscalation(run)
  return escalation !== null && typeof escalation.command === 'string' && typeof escalation.status === 'string'
}

function waitsForContentReview(run: Record<string, unknown>): boolean {
  return run.waitingReason === 'content_review' || runEscalation(run)?.kind === 'content_review'
}

export function threadRunCardOf(run: Record<string, unknown>): ThreadRunCard {
  const needsUser = requiresUserAction(run)
  const given = typeof run.state === 'string' ? run.state : ''
  const state: ThreadRunCardState = needsUser ? 'waiting' : states.has(given) ? given as ThreadRunCardState : 'running'
  const snapshot = isRecord(run.taskSnapshot) ? run.taskSnapshot : {}
  const title = text(snapshot.title) ?? text(run.taskTitle)
  const todos = todosOf(run)
  const done = todos.filter(todo => typeof todo.status === 'string' && doneTodoStatuses.has(todo.status)).length
  const percent = todos.length > 0 ? Math.round((done / todos.length) * 100) : 0
  let detail: ThreadRunCardDetail
  if (run.needsReview === true) detail = { kind: 'review' }
  else if (state === 'waiting' && waitsForShellApproval(run)) detail = { kind: 'shellApproval' }
  else if (state === 'waiting' && waitsForContentReview(run)) detail = { kind: 'contentReview' }
  else if (state === 'waiting') detail = { kind: 'waitingForYou' }
  else if (todos.length > 0) detail = { kind: 'steps', done, total: todos.length }
  else detail = { kind: 'text', text: (text(run.step) ?? text(run.status) ?? '').replace(/_/g, ' ') }
  return { state, title, detail, percent }
}
