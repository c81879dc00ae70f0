import { isValidKey, keyFromLabel } from './fields'
import type { NoteKind, NoteKindField, Translate } from './types'

// The checks of the kind forms: the first failing one is shown, none for an empty input.

export function newKindProblem(input: string, kinds: NoteKind[], t: Translate): string {
  if (!input.trim()) return ''
  const key = keyFromLabel(input)
  if (key === 'new') return t('notes.newKind.anotherName')
  if (!isValidKey(key)) return t('notes.newKind.startWithLetter')
  if (kinds.some(kind => kind.name === key)) return t('notes.newKind.taken', { name: input.trim() })
  return ''
}

export interface GeneralDraft {
  label: string
  description: string
  checkEveryDays: string
  icon: string | null
  place: 'ideas' | 'tab' | 'bar'
  hideInIdeas: boolean
}

export function generalProblem(draft: GeneralDraft, t: Translate): string {
  if (!draft.label.trim()) return t('notes.editor.general.nameNeeded')
  const days = draft.checkEveryDays.trim()
  if (days && !(/^\d+$/.test(days) && Number(days) >= 1 && Number(days) <= 3650)) return t('notes.editor.general.daysRange')
  return ''
}

/** The link target that stands for any note (never a kind key). */
export const anyNote = '*'

export interface FieldDraft {
  label: string
  type: NoteKindField['type']
  key: string
  options: string
  to: string
  many: boolean
  accept: 'image' | 'video' | 'both'
  required: boolean
}

/** The lines of the options text, trimmed, without empty lines and repeats. */
export function optionLines(text: string): string[] {
  return [...new Set(text.split('\n').map(line => line.trim()).filter(Boolean))]
}

export function fieldProblem(draft: FieldDraft, kind: NoteKind, originalKey: string | null, t: Translate): string {
  if (!draft.label.trim()) return t('notes.editor.field.nameNeeded')
  if (!isValidKey(draft.key)) return t('notes.editor.field.badKey')
  if (kind.fields.some(field => field.key === draft.key && field.key !== originalKey)) return t('notes.editor.field.keyTaken', { kind: kind.label, key: draft.key })
  if (draft.type === 'choice' && optionLines(draft.options).length === 0) return t('notes.editor.field.optionsNeeded')
  return ''
}

export function fieldFromDraft(draft: FieldDraft): NoteKindField {
  return {
    key: draft.key,
    label: draft.label.trim(),
    type: draft.type,
    ...(draft.type === 'choice' ? { options: optionLines(draft.options) } : {}),
    ...(draft.type === 'link' && draft.to !== anyNote ? { to: draft.to } : {}),
    ...(draft.type === 'media' && draft.accept !== 'both' ? { accept: draft.accept } : {}),
    ...((draft.type === 'link' || draft.type === 'media') && draft.many ? { many: true } : {}),
    ...(draft.required ? { required: true } : {}),
  }
}

export function draftOfField(field: NoteKindField | null): FieldDraft {
  return {
    label: field?.label ?? '',
    type: field?.type ?? 'text',
    key: field?.key ?? '',
    options: (field?.options ?? []).join('\n'),
    to: field?.to ?? anyNote,
    many: !!field?.many,
    accept: field?.accept ?? 'both',
    required: !!field?.required,
  }
}

/** The change the General tab sends; `hideInIdeas` is null while it equals the place's default. */
export function generalChanges(draft: GeneralDraft) {
  const days = draft.checkEveryDays.trim()
  const placeDefault = draft.place !== 'ideas'
  return {
    label: draft.label.trim(),
    description: draft.description.trim() || null,
    checkEveryDays: days ? Number(days) : null,
    icon: draft.icon || null,
    place: draft.place,
    hideInIdeas: draft.hideInIdeas === placeDefault ? null : draft.hideInIdeas,
  }
}

export function draftOfKind(kind: NoteKind): GeneralDraft {
  const place = kind.place ?? 'ideas'
  return {
    label: kind.label,
    description: kind.description ?? '',
    checkEveryDays: kind.checkEveryDays ? String(kind.checkEveryDays) : '',
    icon: kind.icon ?? null,
    place,
    hideInIdeas: kind.hideInIdeas ?? place !== 'ideas',
  }
}
