import { budgetConfigKeys, budgetFieldsToLimits, budgetKinds, emptyBudgetFields, validateBudgetFields, type BudgetField, type BudgetKind, type BudgetSettingsFields } from '../budget-field-helpers'
import type { ConfigEntry } from '../model-catalog'

// A project's own settings as the pages edit them: each key read with its default, and what each
// autosave writes. Keys are snake_case, as the service stores them.

export type ShellApprovalPolicy = 'ask_unknown_and_destructive' | 'ask_destructive' | 'never_ask'
export const shellApprovalPolicies: readonly ShellApprovalPolicy[] = ['ask_unknown_and_destructive', 'ask_destructive', 'never_ask']

export interface ProjectSettingsValues {
  shellApprovalPolicy: ShellApprovalPolicy
  autoReviewTasks: boolean
  changesAlwaysInclude: string
  changesAlwaysExclude: string
  projectDirectory: string
  insightsEnabled: boolean
  insightIntervalMinutes: string
  knowledgeIdleTimeoutMs: string
  knowledgeIdleCheckIntervalMs: string
  knowledgeConsolidationIntervalMs: string
  knowledgeDreamingEnabled: boolean
}

type Entries = readonly Pick<ConfigEntry, 'key' | 'value'>[]

function stored(entries: Entries, key: string): unknown {
  return entries.find(entry => entry.key === key)?.value
}

function storedBoolean(entries: Entries, key: string, fallback: boolean): boolean {
  const value = stored(entries, key)
  return typeof value === 'boolean' ? value : fallback
}

/** A number key as its field shows it. */
function storedNumber(entries: Entries, key: string, fallback: number): string {
  const value = stored(entries, key)
  return String(typeof value === 'number' && Number.isFinite(value) ? value : fallback)
}

/** A line list as its field shows it: one entry a line; a list stored as one text stays that text. */
export function listText(value: unknown): string {
  if (typeof value === 'string') return value
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string').join('\n') : ''
}

/** The entries of a line-list field: lines trimmed, empty ones dropped. */
export function listLines(text: string): string[] {
  return text.split('\n').map(line => line.trim()).filter(line => line !== '')
}

/** The commands remembered as always allowed; entries that are not texts are ignored. */
export function rememberedCommandsOf(entries: Entries): string[] {
  const value = stored(entries, 'shell_allowed_commands')
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : []
}

export function projectSettingsValues(entries: Entries): ProjectSettingsValues {
  const policy = stored(entries, 'shell_approval_policy')
  return {
    shellApprovalPolicy: shellApprovalPolicies.includes(policy as ShellApprovalPolicy) ? policy as ShellApprovalPolicy : 'ask_unknown_and_destructive',
    autoReviewTasks: storedBoolean(entries, 'auto_review_tasks', true),
    changesAlwaysInclude: listText(stored(entries, 'changes_always_include')),
    changesAlwaysExclude: listText(stored(entries, 'changes_always_exclude')),
    projectDirectory: typeof stored(entries, 'project_directory') === 'string' ? stored(entries, 'project_directory') as string : '',
    insightsEnabled: storedBoolean(entries, 'insights_enabled', true),
    insightIntervalMinutes: storedNumber(entries, 'insight_interval_minutes', 120),
    knowledgeIdleTimeoutMs: storedNumber(entries, 'knowledge_idle_timeout_ms', 300_000),
    knowledgeIdleCheckIntervalMs: storedNumber(entries, 'knowledge_idle_check_interval_ms', 60_000),
    knowledgeConsolidationIntervalMs: storedNumber(entries, 'knowledge_consolidation_interval_ms', 1_800_000),
    knowledgeDreamingEnabled: storedBoolean(entries, 'knowledge_dreaming_enabled', true),
  }
}

const numberOf = (text: string): number => (text.trim() === '' ? Number.NaN : Number(text))

/** The insights autosave's refusal key, or an empty text when the interval is a whole number of at least 1. */
export function insightsRefusal(values: Pick<ProjectSettingsValues, 'insightIntervalMinutes'>): string {
  const minutes = numberOf(values.insightIntervalMinutes)
  return Number.isInteger(minutes) && minutes >= 1 ? '' : 'projectSettings.rules.interval'
}

type KnowledgeTimes = Pick<ProjectSettingsValues, 'knowledgeIdleTimeoutMs' | 'knowledgeIdleCheckIntervalMs' | 'knowledgeConsolidationIntervalMs'>

export function knowledgeRefusal(values: KnowledgeTimes): string {
  const times = [values.knowledgeIdleTimeoutMs, values.knowledgeIdleCheckIntervalMs, values.knowledgeConsolidationIntervalMs].map(numberOf)
  return times.every(time => Number.isFinite(time) && time >= 1) ? '' : 'projectSettings.rules.times'
}

export function insightsEntries(values: Pick<ProjectSettingsValues, 'insightsEnabled' | 'insightIntervalMinutes'>) {
  return [
    { key: 'insights_enabled', value: values.insightsEnabled },
    { key: 'insight_interval_minutes', value: numberOf(values.insightIntervalMinutes) },
  ]
}

export function knowledgeEntries(values: KnowledgeTimes & Pick<ProjectSettingsValues, 'knowledgeDreamingEnabled'>) {
  return [
    { key: 'knowledge_idle_timeout_ms', value: numberOf(values.knowledgeIdleTimeoutMs) },
    { key: 'knowledge_idle_check_interval_ms', value: numberOf(values.knowledgeIdleCheckIntervalMs) },
    { key: 'knowledge_consolidation_interval_ms', value: numberOf(values.knowledgeConsolidationIntervalMs) },
    { key: 'knowledge_dreaming_enabled', value: values.knowledgeDreamingEnabled },
  ]
}

export function changeListEntries(values: Pick<ProjectSettingsValues, 'changesAlwaysInclude' | 'changesAlwaysExclude'>) {
  return [
    { key: 'changes_always_include', value: listLines(values.changesAlwaysInclude) },
    { key: 'changes_always_exclude', value: listLines(values.changesAlwaysExclude) },
  ]
}

const kindFields = (kind: BudgetKind): BudgetField[] => (kind === 'autoThread' ? ['costUsd'] : ['costUsd', 'activeMinutes', 'modelCalls'])

function configKey(kind: BudgetKind, field: BudgetField): string {
  return (budgetConfigKeys[kind] as Partial<Record<BudgetField, string>>)[field]!
}

function budgetText(value: unknown): string {
  if (value === null) return 'none'
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : ''
}

/** The budget fields of a project: each from its own key, empty where the project has none. */
export function projectBudgetFields(entries: Entries): BudgetSettingsFields {
  const fields = {} as BudgetSettingsFields
  for (const kind of budgetKinds) {
    fields[kind] = emptyBudgetFields()
    for (const field of kindFields(kind)) {
      const entry = entries.find(candidate => candidate.key === configKey(kind, field))
      if (entry) fields[kind][field] = budgetText(entry.value)
    }
  }
  return fields
}

export function projectBudgetsBroken(fields: BudgetSettingsFields): boolean {
  return budgetKinds.some((kind) => {
    const checked = kind === 'autoThread' ? { ...emptyBudgetFields(), costUsd: fields[kind].costUsd } : fields[kind]
    return Object.keys(validateBudgetFields(checked)).length > 0
  })
}

/** What saving the budgets does: every field with a value writes its key; an empty field deletes a key the project has. */
export function projectBudgetSave(fields: BudgetSettingsFields, entries: Entries): { writes: Array<{ key: string, value: number | null }>, deletes: string[] } {
  const writes: Array<{ key: string, value: number | null }> = []
  const deletes: string[] = []
  for (const kind of budgetKinds) {
    const limits = budgetFieldsToLimits(kind === 'autoThread' ? { ...emptyBudgetFields(), costUsd: fields[kind].costUsd } : fields[kind]) ?? {}
    for (const field of kindFields(kind)) {
      const key = configKey(kind, field)
      if (field in limits) writes.push({ key, value: limits[field] ?? null })
      else if (entries.some(entry => entry.key === key)) deletes.push(key)
    }
  }
  return { writes, deletes }
}

/** A raw key's value as the dialog shows it: indented JSON for objects and lists, text otherwise. */
export function rawValueText(value: unknown): string {
  if (typeof value === 'string') return value
  if (value !== null && typeof value === 'object') return JSON.stringify(value, null, 2)
  return JSON.stringify(value) ?? ''
}

/** A typed value: JSON when it reads as JSON, else the text itself. */
export function parsedRawValue(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

/** The entries whose key or JSON value text holds the query, compared in lower case. */
export function filteredConfigs<T extends Pick<ConfigEntry, 'key' | 'value'>>(configs: readonly T[], query: string): T[] {
  const wanted = query.trim().toLowerCase()
  if (!wanted) return [...configs]
  return configs.filter(entry => entry.key.toLowerCase().includes(wanted) || (JSON.stringify(entry.value) ?? '').toLowerCase().includes(wanted))
}

/** The remembered commands with one more at the top; a blank text or one already listed changes nothing. */
export function withCommand(commands: readonly string[], typed: string): string[] {
  const command = typed.trim()
  if (!command || commands.includes(command)) return [...commands]
  return [command, ...commands]
}
