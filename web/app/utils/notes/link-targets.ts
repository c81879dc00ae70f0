import { servicePath } from '../service-address'
import { serviceApi } from '../service-api'
import { kindLabelOf, noteKindOf } from './fields'
import type { Note, NoteKind, Translate } from './types'

// What the "[[" menu offers: the project's other active notes, and its plan's targets and phases.

export interface NoteLinkTarget {
  type: 'note' | 'specification' | 'milestone' | 'task'
  id: string
  label: string
  description: string
}

export interface PlanRecord {
  id: string
  title?: string
  name?: string
}

export function noteLinkTargets(notes: Note[], noteId: string | null, kinds: NoteKind[], targets: PlanRecord[], phases: PlanRecord[], t: Translate): NoteLinkTarget[] {
  return [
    ...notes.filter(note => note.id !== noteId && note.isActive !== false).map(note => ({
      type: 'note' as const, id: note.id, label: note.title, description: kindLabelOf(kinds, noteKindOf(note)),
    })),
    ...targets.map(record => ({ type: 'specification' as const, id: record.id, label: record.title ?? record.name ?? record.id, description: t('notes.page.target') })),
    ...phases.map(record => ({ type: 'milestone' as const, id: record.id, label: record.title ?? record.name ?? record.id, description: t('notes.page.phase') })),
  ]
}

function recordsOf(answer: unknown): PlanRecord[] {
  const list = Array.isArray(answer) ? answer : (answer as { data?: unknown, items?: unknown } | null)?.data ?? (answer as { items?: unknown } | null)?.items
  return Array.isArray(list) ? list.filter((entry): entry is PlanRecord => typeof (entry as PlanRecord | null)?.id === 'string') : []
}

/** The plan's targets and their phases, read for the link menu. */
export async function loadPlanTargets(projectId: string): Promise<{ targets: PlanRecord[], phases: PlanRecord[] }> {
  const api = serviceApi().api
  const targets = recordsOf(await api(servicePath`/projects/${projectId}/specifications`))
  const phases = (await Promise.all(targets.map(target => api(servicePath`/projects/${projectId}/specifications/${target.id}/milestones`)))).flatMap(recordsOf)
  return { targets, phases }
}
