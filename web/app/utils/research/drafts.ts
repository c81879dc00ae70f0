import { isRecord } from './types'

// The drafts of a thread: tasks it created that belong to no milestone yet.

export interface DraftTask {
  id: string
  title: string
  status?: string
  createdAt?: string
  milestoneId?: string | null
  originSessionId?: string | null
}

function taskOf(value: unknown): DraftTask | null {
  if (!isRecord(value) || typeof value.id !== 'string') return null
  return value as unknown as DraftTask
}

const byCreation = (a: DraftTask, b: DraftTask) => String(a.createdAt ?? '').localeCompare(String(b.createdAt ?? ''))

export function draftsOf(tasks: readonly unknown[], sessionId: string): DraftTask[] {
  return tasks.map(taskOf)
    .filter((task): task is DraftTask => !!task && task.originSessionId === sessionId && !task.milestoneId)
    .sort(byCreation)
}

/** The drafts after a live task event: replaced or added when still a draft of the thread, else dropped. */
export function withTaskEvent(drafts: readonly DraftTask[], type: string, data: unknown, sessionId: string): DraftTask[] {
  const task = taskOf(isRecord(data) ? data.task : null)
  if (!task) return [...drafts]
  const others = drafts.filter(draft => draft.id !== task.id)
  if (type === 'task:deleted') return others
  return draftsOf([...others, task], sessionId)
}

export function firstOpenDraft(drafts: readonly DraftTask[]): DraftTask | null {
  return drafts.find(draft => draft.status !== 'done') ?? null
}
