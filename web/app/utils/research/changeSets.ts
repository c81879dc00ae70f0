import type { Translator } from '../activity/execution-state'
import { isRecord } from './types'

// The changes an agent proposes to the project's records: reading them, selecting them with what they
// refer to, warning about clashes, and turning an edited field back into the proposed value.

export interface ChangeTarget {
  kind?: string
  id?: string
}

export interface Change {
  id?: string
  target?: ChangeTarget
  operation?: string
  path?: string
  before?: unknown
  after?: unknown
  reason?: string
  ref?: string
  entityId?: string
}

export interface ChangeFieldRow {
  field: string
  label: string
  before: unknown
  after: unknown
}

export type EditKind = 'text' | 'number' | 'lines'

export interface ChangeGroup {
  key: 'project' | 'suggestions' | 'plan'
  label: string
  changes: Change[]
}

const changeKeys = ['id', 'target', 'operation', 'path', 'before', 'after', 'reason']
const labelledFields = [
  'title', 'name', 'description', 'status', 'priority', 'content', 'overview', 'objectives', 'scope', 'included',
  'excluded', 'directory', 'gitUrl', 'specificationId', 'milestoneId', 'kind', 'value', 'functionalRequirements',
  'technicalRequirements', 'uxConstraints', 'constraints', 'risks', 'timeline',
]
const labelledKinds = ['project', 'specification', 'milestone', 'task', 'insight', 'tests']
const referenceFields = ['specificationId', 'milestoneId']
const referencePrefix = 'ref:'

export function normaliseChanges(value: unknown): Change[] {
  if (Array.isArray(value)) return value.filter(isRecord) as Change[]
  if (!isRecord(value)) return []
  if (Array.isArray(value.changes)) return value.changes.filter(isRecord) as Change[]
  if (changeKeys.some(key => key in value)) return [value as Change]
  return Object.entries(value).map(([path, after]) => ({ path, after }))
}

export function shownValue(change: Change): unknown {
  return change.operation === 'remove' ? change.before : change.after
}

export function fieldLabel(key: string, t: Translator): string {
  if (labelledFields.includes(key)) return t(`approvals.fields.${key}`)
  const words = key.replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/[_-]+/g, ' ').trim()
  return words.charAt(0).toUpperCase() + words.slice(1)
}

export function valueText(value: unknown, t: Translator): string {
  if (value === null || value === undefined) return t('approvals.values.notProvided')
  if (typeof value === 'string') return value
  if (value === true) return t('approvals.values.yes')
  if (value === false) return t('approvals.values.no')
  return JSON.stringify(value, null, 2)
}

export function kindLabel(kind: string | undefined, t: Translator): string {
  return kind && labelledKinds.includes(kind) ? t(`approvals.kinds.${kind}`) : kind ?? ''
}

function pathWithoutSlash(path: string | undefined): string {
  return (path ?? '').replace(/^\//, '')
}

export function changeTitle(change: Change, t: Translator): string {
  const kind = kindLabel(change.target?.kind, t)
  const title = isRecord(change.after) && typeof change.after.title === 'string' ? change.after.title.trim() : ''
  if (change.operation === 'add' && title) return `${kind} · ${title}`
  const path = pathWithoutSlash(change.path)
  return path ? `${kind} · ${path}` : kind
}

export function operationLabel(change: Change, t: Translator): string {
  const operation = change.operation ?? ''
  return ['add', 'update', 'remove', 'recommend'].includes(operation) ? t(`approvals.operations.${operation}`) : operation
}

export function operationWord(change: Change, conflicted: boolean): string {
  if (change.operation !== 'recommend' && conflicted) return 'conflict'
  return ({ add: 'new', update: 'edit', remove: 'remove', recommend: 'advice' } as Record<string, string>)[change.operation ?? ''] ?? ''
}

function referenceName(value: unknown): string | null {
  return typeof value === 'string' && value.startsWith(referencePrefix) ? value.slice(referencePrefix.length) : null
}

export function referencesOf(change: Change): string[] {
  if (!isRecord(change.after)) return []
  const after = change.after
  return referenceFields.map(field => referenceName(after[field])).filter((name): name is string => !!name)
}

export function referenceMap(changes: readonly Change[]): Map<string, Change> {
  const map = new Map<string, Change>()
  for (const change of changes) if (typeof change.ref === 'string' && change.ref) map.set(change.ref, change)
  return map
}

/** How many hops of references lead away from the change; a change met again is not counted again. */
export function referenceDepth(change: Change, map: ReadonlyMap<string, Change>): number {
  const seen = new Set<Change>([change])
  let level = [change]
  let depth = 0
  while (level.length > 0) {
    const next: Change[] = []
    for (const current of level) {
      for (const name of referencesOf(current)) {
        const referred = map.get(name)
        if (referred && !seen.has(referred)) {
          seen.add(referred)
          next.push(referred)
        }
      }
    }
    if (next.length > 0) depth += 1
    level = next
  }
  return depth
}

export function referenceLabel(value: unknown, map: ReadonlyMap<string, Change>, t: Translator): string | null {
  const name = referenceName(value)
  if (name === null) return null
  const after = map.get(name)?.after
  const title = isRecord(after) && typeof after.title === 'string' && after.title ? after.title : name
  return `${title}${t('approvals.values.newInProposal')}`
}

function isAdvice(change: Change): boolean {
  return change.operation === 'recommend'
}

function unselectWithDependents(changes: readonly Change[], selected: readonly string[], id: string): string[] {
  // Repeat the pass until it adds nothing, so a change listed before the one it refers to goes too.
  const removed = new Set([id])
  const byRef = referenceMap(changes)
  let grew = true
  while (grew) {
    grew = false
    for (const change of changes) {
      if (!change.id || removed.has(change.id)) continue
      if (referencesOf(change).some(name => { const referred = byRef.get(name)?.id; return !!referred && removed.has(referred) })) {
        removed.add(change.id)
        grew = true
      }
    }
  }
  return selected.filter(selectedId => !removed.has(selectedId))
}

function selectWithReferences(changes: readonly Change[], selected: readonly string[], id: string): string[] {
  const byRef = referenceMap(changes)
  const byId = new Map(changes.filter(change => change.id).map(change => [change.id!, change]))
  const chosen = new Set(selected)
  const queue = [id]
  chosen.add(id)
  while (queue.length > 0) {
    const change = byId.get(queue.shift()!)
    for (const name of change ? referencesOf(change) : []) {
      const referred = byRef.get(name)?.id
      if (referred && !chosen.has(referred)) {
        chosen.add(referred)
        queue.push(referred)
      }
    }
  }
  const inList = changes.map(change => change.id).filter((changeId): changeId is string => !!changeId && chosen.has(changeId))
  const outside = [...chosen].filter(changeId => !byId.has(changeId))
  return [...inList, ...outside]
}

/** The selected ids after the change with this id was clicked. */
export function toggleWithDependencies(changes: readonly Change[], selected: readonly string[], id: string): string[] {
  return selected.includes(id) ? unselectWithDependents(changes, selected, id) : selectWithReferences(changes, selected, id)
}

function recordKey(change: Change): string {
  return `${change.target?.kind ?? ''}:${change.entityId ?? change.target?.id ?? ''}`
}

export function changeWarnings(changes: readonly Change[], selected: readonly string[], t: Translator): Map<string, string[]> {
  const warnings = new Map<string, string[]>()
  const add = (change: Change, text: string) => {
    if (!change.id) return
    warnings.set(change.id, [...(warnings.get(change.id) ?? []), text])
  }
  const chosen = new Set(selected)
  const picked = changes.filter(change => change.id && chosen.has(change.id))
  const removedRecords = new Map<string, number>()
  const setFields = new Map<string, number>()
  for (const change of picked) {
    if (change.operation === 'remove') removedRecords.set(recordKey(change), (removedRecords.get(recordKey(change)) ?? 0) + 1)
    if (change.operation === 'update') {
      const field = `${recordKey(change)}|${change.path ?? ''}`
      setFields.set(field, (setFields.get(field) ?? 0) + 1)
    }
  }
  for (const change of changes) {
    if (isAdvice(change)) add(change, t('approvals.warnings.advice'))
    if (!change.id || !chosen.has(change.id)) continue
    if (change.operation !== 'remove' && removedRecords.has(recordKey(change))) add(change, t('approvals.warnings.removed'))
    if (change.operation === 'update' && (setFields.get(`${recordKey(change)}|${change.path ?? ''}`) ?? 0) > 1) {
      add(change, t('approvals.warnings.sameField'))
    }
  }
  return warnings
}

export function applyBlockReason(
  changes: readonly Change[], selected: readonly string[], hasProject: boolean, t: Translator,
  invalidJsonField?: string | null,
): string | null {
  const chosen = new Set(selected)
  const picked = changes.filter(change => change.id && chosen.has(change.id))
  if (picked.some(change => change.operation === 'add' && change.target?.kind === 'project')) return t('approvals.refusals.newProject')
  if (!hasProject) return t('approvals.refusals.noProject')
  if (picked.length === 0) return t('approvals.refusals.nothingSelected')
  const sameField = t('approvals.warnings.sameField')
  const warnings = changeWarnings(changes, selected, t)
  if (picked.some(change => warnings.get(change.id!)?.includes(sameField))) return t('approvals.refusals.sameField')
  if (invalidJsonField) return t('approvals.refusals.invalidJson', { field: invalidJsonField })
  return null
}

export function groupChanges(changes: readonly Change[], t: Translator): ChangeGroup[] {
  const groups = new Map<ChangeGroup['key'], ChangeGroup>()
  for (const change of changes) {
    const kind = change.target?.kind
    const key: ChangeGroup['key'] = kind === 'project' ? 'project' : kind === 'insight' ? 'suggestions' : 'plan'
    if (!groups.has(key)) groups.set(key, { key, label: t(`approvals.groups.${key}`), changes: [] })
    groups.get(key)!.changes.push(change)
  }
  return [...groups.values()]
}

export function fieldPathLabel(path: string, t: Translator): string {
  if (path === 'content.objectives') return t('approvals.paths.objectives')
  if (path === 'specificationId' || path === 'milestoneId') return t(`approvals.paths.${path}`)
  return path.split('.').filter(Boolean).map(part => fieldLabel(part, t)).join(' · ')
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b)
}

function isNonEmptyRecord(value: unknown): value is Record<string, unknown> {
  return isRecord(value) && Object.keys(value).length > 0
}

function joinedKeys(a: unknown, b: unknown): string[] {
  return [...new Set([...Object.keys(isRecord(a) ? a : {}), ...Object.keys(isRecord(b) ? b : {})])]
}

function field(value: unknown, key: string): unknown {
  return isRecord(value) ? value[key] : undefined
}

function row(name: string, before: unknown, after: unknown, t: Translator): ChangeFieldRow {
  return { field: name, label: fieldPathLabel(name, t), before, after }
}

export function changeFieldRows(change: Change, t: Translator): ChangeFieldRow[] {
  const prefix = pathWithoutSlash(change.path)
  const named = (...parts: string[]) => [prefix, ...parts].filter(Boolean).join('.')
  const update = change.operation === 'update'
  const { before, after } = change
  if (!isRecord(before) && !isRecord(after)) {
    return [prefix ? row(prefix, before, after, t) : { field: '', label: kindLabel(change.target?.kind, t), before, after }]
  }
  const rows: ChangeFieldRow[] = []
  for (const key of joinedKeys(before, after)) {
    const keyBefore = field(before, key)
    const keyAfter = field(after, key)
    if (update && sameJson(keyBefore, keyAfter)) continue
    if (!isNonEmptyRecord(keyBefore) && !isNonEmptyRecord(keyAfter)) {
      rows.push(row(named(key), keyBefore, keyAfter, t))
      continue
    }
    for (const sub of joinedKeys(keyBefore, keyAfter)) {
      const subBefore = field(keyBefore, sub)
      const subAfter = field(keyAfter, sub)
      if (update && sameJson(subBefore, subAfter)) continue
      rows.push(row(named(key, sub), subBefore, subAfter, t))
    }
  }
  return rows
}

export function editKind(change: Change, fieldRow: ChangeFieldRow): EditKind | null {
  if (change.operation !== 'add' && change.operation !== 'update') return null
  const last = fieldRow.field.split('.').pop() ?? ''
  if (referenceFields.includes(last)) return null
  const value = fieldRow.after
  if (typeof value === 'string') return 'text'
  if (typeof value === 'number') return 'number'
  if (Array.isArray(value) && value.every(entry => typeof entry === 'string')) return 'lines'
  return null
}

export function editText(value: unknown): string {
  if (Array.isArray(value)) return value.join('\n')
  if (value === null || value === undefined) return ''
  return String(value)
}

function editedValue(kind: EditKind, text: string, previous: unknown): unknown {
  if (kind === 'lines') return text.split(/\r?\n/).map(line => line.trim()).filter(Boolean)
  if (kind === 'number') {
    const number = Number(text)
    return text.trim() !== '' && Number.isFinite(number) ? number : previous
  }
  return text
}

/** The change's new `after` once the row was edited to the text. */
export function applyEdit(change: Change, fieldRow: ChangeFieldRow, kind: EditKind, text: string): unknown {
  const value = editedValue(kind, text, fieldRow.after)
  if (!isRecord(change.after)) return value
  const prefix = pathWithoutSlash(change.path)
  const relative = prefix && fieldRow.field.startsWith(`${prefix}.`) ? fieldRow.field.slice(prefix.length + 1) : fieldRow.field
  const dot = relative.indexOf('.')
  const after = { ...change.after }
  if (dot < 0) {
    after[relative] = value
    return after
  }
  const key = relative.slice(0, dot)
  after[key] = { ...(isRecord(after[key]) ? after[key] : {}), [relative.slice(dot + 1)]: value }
  return after
}

/** A JSON field of the editor: parsed when the text is valid, else kept aside as invalid. */
export function parseJsonField(text: string): { valid: true, value: unknown } | { valid: false } {
  try {
    return { valid: true, value: JSON.parse(text) }
  } catch {
    return { valid: false }
  }
}

/** The question sent by "Ask for changes", naming the selected changes. */
export function askForChangesText(text: string, changes: readonly Change[], selected: readonly string[], t: Translator): string {
  const trimmed = text.trim()
  const chosen = new Set(selected)
  const titles = changes.filter(change => change.id && chosen.has(change.id)).map(change => changeTitle(change, t))
  return titles.length > 0 ? `${trimmed}\n\n${t('approvals.review.aboutChanges', { list: titles.join('; ') })}` : trimmed
}

function idList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : []
}

export interface ApplyOutcome {
  applied: string[]
  conflicted: string[]
  pending: string[]
}

export function applyOutcome(result: unknown): ApplyOutcome {
  const record = isRecord(result) ? result : {}
  return {
    applied: idList(record.appliedChangeIds),
    conflicted: idList(record.conflictedChangeIds),
    pending: idList(record.pendingChangeIds),
  }
}

/** A change set stays pending exactly while some of its changes wait to be applied. */
export function isPendingAfterApply(outcome: ApplyOutcome): boolean {
  return outcome.pending.length > 0
}

export function selectableChangeIds(changes: readonly Change[]): string[] {
  return changes.filter(change => change.id && !isAdvice(change)).map(change => change.id!)
}

/** The edits sent with an apply: only those of selected changes. */
export function selectedEdits(edits: Readonly<Record<string, unknown>>, selected: readonly string[]): Record<string, unknown> {
  return Object.fromEntries(Object.entries(edits).filter(([id]) => selected.includes(id)))
}
