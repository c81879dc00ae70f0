// The four columns of the task board and the moves it allows between them, one at a time.

export type TaskStatus = 'todo' | 'in_progress' | 'review' | 'done'
export type BadgeColor = 'neutral' | 'primary' | 'warning' | 'success' | 'error' | 'info'

export interface KanbanColumnDefinition {
  status: TaskStatus
  /** Key of the column's label under `tasks.columns`. */
  labelKey: string
}

export const KANBAN_COLUMNS: readonly KanbanColumnDefinition[] = [
  { status: 'todo', labelKey: 'tasks.columns.todo' },
  { status: 'in_progress', labelKey: 'tasks.columns.inProgress' },
  { status: 'review', labelKey: 'tasks.columns.review' },
  { status: 'done', labelKey: 'tasks.columns.done' },
]

export const COLUMN_COLORS: Readonly<Record<TaskStatus, BadgeColor>> = {
  todo: 'neutral',
  in_progress: 'primary',
  review: 'warning',
  done: 'success',
}

export const VALID_TRANSITIONS: Readonly<Record<TaskStatus, readonly TaskStatus[]>> = {
  todo: ['in_progress'],
  in_progress: ['review', 'todo'],
  review: ['done', 'in_progress'],
  done: ['in_progress'],
}

export function isTaskStatus(value: unknown): value is TaskStatus {
  return typeof value === 'string' && value in VALID_TRANSITIONS
}

export function canMove(from: string, to: string): boolean {
  return isTaskStatus(from) && (VALID_TRANSITIONS[from] as readonly string[]).includes(to)
}

/** The refusal of a move the board does not allow; fixed English. */
export function invalidTransitionError(from: string, to: string): Error {
  return new Error(`Invalid transition: ${from} → ${to}`)
}

export function columnColor(status: string): BadgeColor {
  return isTaskStatus(status) ? COLUMN_COLORS[status] : 'neutral'
}

/** The tasks of each column, in list order. */
export function tasksByStatus<T extends { status: string }>(tasks: readonly T[]): Record<TaskStatus, T[]> {
  const columns: Record<TaskStatus, T[]> = { todo: [], in_progress: [], review: [], done: [] }
  for (const task of tasks) if (isTaskStatus(task.status)) columns[task.status].push(task)
  return columns
}
