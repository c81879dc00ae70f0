import type { FieldType, FieldValue, Note, NoteKind, NoteKindField, Translate } from './types'

// The field value rules every note form and view shares.

export const fieldTypes: FieldType[] = ['text', 'number', 'date', 'year', 'choice', 'link', 'media']
export const mediaAccepts = ['image', 'video', 'both'] as const
const keyPattern = /^[a-z][a-z0-9_]{0,39}$/
const iconPattern = /^[a-z][a-z0-9]*(-[a-z0-9]+)*$/

export function noteKindOf(note: Pick<Note, 'kind' | 'category'>): string {
  return note.kind || note.category || 'general'
}

export function noteFieldsOf(note: Pick<Note, 'fields'>): Record<string, FieldValue> {
  return note.fields ?? {}
}

export function kindLabelOf(kinds: NoteKind[], name: string): string {
  return kinds.find(kind => kind.name === name)?.label ?? name
}

export function kindPlaceOf(kind: Pick<NoteKind, 'place'>): 'ideas' | 'tab' | 'bar' {
  return kind.place ?? 'ideas'
}

export function hiddenInIdeas(kind: Pick<NoteKind, 'place' | 'hideInIdeas'>): boolean {
  return kind.hideInIdeas ?? kindPlaceOf(kind) !== 'ideas'
}

export function keyFromLabel(text: string): string {
  const plain = text.trim().toLowerCase().normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
  return plain
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '')
    .replace(/^[^a-z]+/, '')
    .slice(0, 40)
    .replace(/_+$/, '')
}

export function isValidKey(text: string): boolean {
  return keyPattern.test(text)
}

export function isEmptyFieldValue(value: unknown): boolean {
  return value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0)
}

function valueList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [value]
}

export function fieldDisplay(field: NoteKindField | null | undefined, value: unknown, titles: Record<string, string>, t: Translate): string {
  if (isEmptyFieldValue(value)) return ''
  if (field?.type === 'link') return valueList(value).map(id => titles[String(id)] ?? t('notes.fields.goneNote')).join(', ')
  if (field?.type === 'media') return t('notes.fields.files', valueList(value).length)
  const list = valueList(value)
  if (!field && list.every(id => typeof id === 'string' && id in titles)) return list.map(id => titles[id as string]).join(', ')
  if (Array.isArray(value)) return value.join(', ')
  if (typeof value === 'boolean') return value ? t('notes.fields.yes') : t('notes.fields.no')
  return String(value)
}

export function fieldTypeLabel(type: string, t: Translate): string {
  return fieldTypes.includes(type as FieldType) ? t(`notes.fieldTypes.${type}`) : type
}

export function acceptLabel(accept: string | undefined, t: Translate): string {
  return t(`notes.accepts.${accept === 'image' || accept === 'video' ? accept : 'both'}`)
}

export function fieldSettingsSummary(field: NoteKindField, kinds: NoteKind[], t: Translate): string {
  const parts: string[] = []
  if (field.type === 'choice' && field.options?.length) parts.push(field.options.join(', '))
  if (field.type === 'link') parts.push((field.to ? kindLabelOf(kinds, field.to) : t('notes.fields.anyNote')) + (field.many ? t('notes.fields.many') : ''))
  if (field.type === 'media') parts.push(acceptLabel(field.accept, t).toLowerCase() + (field.many ? t('notes.fields.many') : ''))
  if (field.required) parts.push(t('notes.fields.required'))
  return parts.join(' · ')
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })

export function compareFieldValues(a: unknown, b: unknown, direction: 1 | -1): number {
  const emptyA = isEmptyFieldValue(a)
  const emptyB = isEmptyFieldValue(b)
  if (emptyA || emptyB) return emptyA === emptyB ? 0 : emptyA ? 1 : -1
  if (typeof a === 'number' && typeof b === 'number') return (a - b) * direction
  const text = (value: unknown) => (Array.isArray(value) ? value.join(', ') : String(value))
  return collator.compare(text(a), text(b)) * direction
}

export function parseFieldInput(field: Pick<NoteKindField, 'type'>, input: unknown): FieldValue {
  if (Array.isArray(input)) return input.length === 0 ? null : input.map(String)
  if (typeof input === 'number') return Number.isFinite(input) ? input : null
  if (input === null || input === undefined) return null
  const text = String(input).trim()
  if (!text) return null
  if (field.type === 'number' || field.type === 'year') {
    const number = Number(text.replace(',', '.'))
    return Number.isFinite(number) ? number : text
  }
  return text
}

export function fieldInputValue(field: Pick<NoteKindField, 'type' | 'many'>, value: FieldValue): string | string[] {
  if (field.type === 'link' && field.many) return isEmptyFieldValue(value) ? [] : valueList(value).map(String)
  if (isEmptyFieldValue(value)) return ''
  return Array.isArray(value) ? value.join(', ') : String(value)
}

export function withoutEmptyFields(fields: Record<string, FieldValue>): Record<string, FieldValue> {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => !isEmptyFieldValue(value)))
}

export function firstMediaFile(note: Pick<Note, 'attachments' | 'fields'>, key: string) {
  const names = valueList(noteFieldsOf(note)[key]).map(String)
  return (note.attachments ?? []).find(file => names.includes(file.fileName))
}

export function noteKindIcon(kind: Pick<NoteKind, 'icon'> | null | undefined): string {
  const icon = kind?.icon
  return icon && iconPattern.test(icon) ? `i-lucide-${icon}` : 'i-lucide-shapes'
}

/** The built-in kind a note of an unknown kind is drawn with: its name, labelled "Note", no fields. */
export function fallbackKind(name: string, label: string): NoteKind {
  return { name, label, fields: [], builtIn: true }
}

export const noteFieldHelpers = {
  noteKindOf, noteFieldsOf, kindLabelOf, kindPlaceOf, hiddenInIdeas, keyFromLabel, isValidKey, isEmptyFieldValue,
  fieldDisplay, fieldSettingsSummary, compareFieldValues, parseFieldInput, fieldInputValue, withoutEmptyFields, firstMediaFile,
}
