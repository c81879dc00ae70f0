import type { Translator } from '../activity/execution-state'
import { isRecord } from './types'

// What a conversation is about: the whole project, one record of it, or tests; and how that reads.

export type FocusTarget =
  | { kind: 'project' }
  | { kind: 'specification', id?: string }
  | { kind: 'milestone' | 'task' | 'insight', id: string }
  | { kind: 'tests', scope?: string }

export interface FocusOption {
  value: string
  label: string
}

export interface FocusIds {
  specificationId?: string | null
  milestoneId?: string | null
  taskId?: string | null
  insightId?: string | null
}

/** Labels the host page knows for focus values, e.g. "milestone:m1" → "Beta". */
export type FocusNames = Readonly<Record<string, string>>

export interface FocusedMessage {
  role?: string
  focus?: unknown
  focusByAgent?: boolean
}

const recordKinds = ['milestone', 'task', 'insight'] as const
const kindWords: Record<string, string> = { specification: 'target', milestone: 'phase', task: 'step', insight: 'suggestion' }

export function focusValue(target: unknown): string {
  if (!isRecord(target)) return 'tests'
  const id = typeof target.id === 'string' ? target.id : ''
  if (target.kind === 'project') return 'project'
  if (target.kind === 'specification') return `specification:${id}`
  if (target.kind === 'insight') return `insight:${id || 'new'}`
  if (target.kind === 'milestone' || target.kind === 'task') return `${target.kind}:${id}`
  return 'tests'
}

export function focusTarget(value: string): FocusTarget {
  if (value === 'project') return { kind: 'project' }
  const colon = value.indexOf(':')
  const kind = colon < 0 ? value : value.slice(0, colon)
  const rest = colon < 0 ? '' : value.slice(colon + 1)
  if (kind === 'specification') return rest ? { kind, id: rest } : { kind }
  if ((recordKinds as readonly string[]).includes(kind) && rest) return { kind: kind as typeof recordKinds[number], id: rest }
  return rest ? { kind: 'tests', scope: rest } : { kind: 'tests' }
}

export function focusOptions(hasProject: boolean, ids: FocusIds, t: Translator): FocusOption[] {
  const options: FocusOption[] = [{ value: 'project', label: t('home.focus.project') }]
  if (hasProject) options.push({ value: 'specification:', label: t('home.focus.newSpecification') })
  const existing: Array<[keyof FocusIds, string]> = [
    ['specificationId', 'specification'], ['milestoneId', 'milestone'], ['taskId', 'task'], ['insightId', 'insight'],
  ]
  for (const [field, kind] of existing) {
    const id = ids[field]
    if (id) options.push({ value: `${kind}:${id}`, label: t(`home.focus.existing.${kind}`) })
  }
  if (hasProject) options.push({ value: 'tests', label: t('home.focus.tests') })
  return options
}

function kindLabelOf(value: string, t: Translator): string {
  const word = kindWords[focusTarget(value).kind]
  return word ? t(`home.focus.kindWords.${word}`) : t('home.focus.thisItem')
}

/** The options as the panel shows them: tests only when chosen, host names, and the selection always present. */
export function withFocusLabels(options: readonly FocusOption[], selection: string, names: FocusNames, t: Translator): FocusOption[] {
  const shown = options
    .filter(option => option.value !== 'tests' || selection === 'tests')
    .map(option => ({
      value: option.value,
      label: option.value === 'project' ? t('home.focus.wholeProject') : names[option.value] ?? option.label,
    }))
  if (!shown.some(option => option.value === selection)) {
    shown.push({ value: selection, label: names[selection] ?? kindLabelOf(selection, t) })
  }
  return shown
}

function focusLabel(value: string, names: FocusNames, t: Translator): string {
  if (value === 'project') return t('home.focus.wholeProject')
  return names[value] ?? kindLabelOf(value, t)
}

/** The label per message index where the conversation's focus changes, starting from the whole project. */
export function focusLabels(messages: readonly FocusedMessage[], names: FocusNames, t: Translator): Map<number, string> {
  const labels = new Map<number, string>()
  let previous = 'project'
  messages.forEach((message, index) => {
    const counts = message.focus !== undefined && message.focus !== null
      && (message.role === 'user' || (message.role === 'assistant' && message.focusByAgent === true))
    if (!counts) return
    const value = focusValue(message.focus)
    if (value === previous) return
    previous = value
    const label = focusLabel(value, names, t)
    labels.set(index, message.role === 'assistant' ? t('home.focus.setByAgent', { name: label }) : label)
  })
  return labels
}

export function focusTaskId(target: unknown): string | null {
  return isRecord(target) && target.kind === 'task' && typeof target.id === 'string' && target.id ? target.id : null
}

export function focusFromMetadata(metadata: Record<string, unknown>): Record<string, unknown> | null {
  if (isRecord(metadata.researchTarget)) return metadata.researchTarget
  if (isRecord(metadata.source)) return metadata.source
  if (metadata.source === 'task-execution' && typeof metadata.taskId === 'string' && metadata.taskId) {
    return { kind: 'task', id: metadata.taskId }
  }
  return null
}

/** The work target of a thread, only for a specification, milestone or task with an id. */
export interface WorkTarget {
  kind: 'specification' | 'milestone' | 'task'
  id: string
  title?: string
}

export function workTargetOf(metadata: unknown): WorkTarget | null {
  const target = isRecord(metadata) ? metadata.workTarget : null
  if (!isRecord(target) || typeof target.id !== 'string' || !target.id) return null
  if (target.kind !== 'specification' && target.kind !== 'milestone' && target.kind !== 'task') return null
  return { kind: target.kind, id: target.id, ...(typeof target.title === 'string' ? { title: target.title } : {}) }
}
