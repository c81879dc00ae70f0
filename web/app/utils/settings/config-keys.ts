import type { ConfigEntry } from '../model-catalog'
import {
  backgroundCapsValue, budgetKinds, budgetSettingsValue, emptyBudgetFields, parseBackgroundCaps, parseBudgetSettings, validateBackgroundCaps,
  validateBudgetFields, type BackgroundCapFields, type BudgetSettingsFields,
} from '../budget-field-helpers'

// The service-wide keys the application settings pages edit: what each page shows when a key is
// absent, how stored values are read over those defaults, the rules a value must pass before it is
// sent, and the entries each page saves. Rule texts are catalogue keys; pages translate them.

type Entries = readonly ConfigEntry[]

const keyOf = (key: string) => key.trim().toUpperCase()

function storedValue(entries: Entries, key: string): unknown {
  const name = keyOf(key)
  return entries.find(entry => keyOf(entry.key) === name)?.value
}

export function hasKey(entries: Entries, key: string): boolean {
  const name = keyOf(key)
  return entries.some(entry => keyOf(entry.key) === name)
}

const isWhole = (value: unknown, min: number, max = Number.MAX_SAFE_INTEGER): boolean =>
  typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value)

/** Replaces each default by its stored value when that is not null. */
function overDefaults<T extends object>(defaults: T, entries: Entries, keys: Record<keyof T, string>, accepts: (stored: unknown, fallback: unknown) => boolean): T {
  const read = { ...defaults }
  for (const field of Object.keys(keys) as (keyof T)[]) {
    const stored = storedValue(entries, keys[field])
    if (accepts(stored, defaults[field])) read[field] = stored as T[keyof T]
  }
  return read
}

const notNull = (stored: unknown) => stored !== null && stored !== undefined
const sameJsonType = (stored: unknown, fallback: unknown) => notNull(stored) && typeof stored === typeof fallback

// General

export const workspaceDirDefault = '~/workspace'

export function readWorkspaceDir(entries: Entries): string {
  const stored = storedValue(entries, 'WORKSPACE_DIR')
  return notNull(stored) ? String(stored) : workspaceDirDefault
}

export function workspaceDirRefusal(value: string): string {
  return value.trim() ? '' : 'settingsPages.rules.workspaceBlank'
}

export function workspaceDirPayload(value: string): ConfigEntry[] {
  return [{ key: 'WORKSPACE_DIR', value: value.trim() }]
}

// Pace of new conversations

export const paces = ['planning', 'act', 'auto'] as const
export type Pace = typeof paces[number]

export function readPace(entries: Entries): Pace {
  const stored = storedValue(entries, 'RESEARCH_ACTION_MODE')
  return paces.includes(stored as Pace) ? stored as Pace : 'planning'
}

// Budgets of new runs and caps of background work, stored together

export const budgetsKey = 'EXECUTION_BUDGET_LIMITS'

export interface BudgetForm { budgets: BudgetSettingsFields, caps: BackgroundCapFields }

export function readBudgetForm(entries: Entries): BudgetForm {
  const stored = storedValue(entries, budgetsKey)
  return { budgets: parseBudgetSettings(stored), caps: parseBackgroundCaps(stored) }
}

/** Any field that breaks its rule stops the whole save; each field shows its own sentence. */
export function budgetRefusal(form: BudgetForm): string {
  const fieldsBroken = budgetKinds.some((kind) => {
    const fields = kind === 'autoThread' ? { ...emptyBudgetFields(), costUsd: form.budgets[kind].costUsd } : form.budgets[kind]
    return Object.keys(validateBudgetFields(fields)).length > 0
  })
  return fieldsBroken || Object.keys(validateBackgroundCaps(form.caps)).length > 0 ? 'settingsPages.rules.budgets' : ''
}

export type BudgetSave = { update: Record<string, unknown> } | { remove: boolean }

/** The kinds that are set, plus `background` when a cap is; with nothing set the key goes, if stored. */
export function budgetSave(form: BudgetForm, entries: Entries): BudgetSave {
  const value: Record<string, unknown> = { ...budgetSettingsValue(form.budgets) }
  const background = backgroundCapsValue(form.caps)
  if (background) value.background = background
  return Object.keys(value).length > 0 ? { update: value } : { remove: hasKey(entries, budgetsKey) }
}

// Agent execution (advanced)

export const maxTimeoutSeconds = 2147483

export interface QueueLimit { active: number, pending: number }

export interface ExecutionSettings {
  handler: string
  maxTurns: number
  allowSpawnShell: boolean
  assessment: boolean
  debugPrompts: boolean
  callTimeoutLocal: number
  callTimeoutOnline: number
  idleTimeoutLocal: number
  idleTimeoutOnline: number
  queueLimits: { local: QueueLimit, online: QueueLimit }
}

// In the order they are saved.
const executionKeys = {
  handler: 'EXECUTE_COMMAND_HANDLER',
  maxTurns: 'AGENT_SESSION_MAX_TURNS',
  allowSpawnShell: 'ALLOW_SPAWN_SHELL_EXECUTE',
  assessment: 'TASK_EXECUTION_ASSESSMENT_ENABLED',
  debugPrompts: 'DEBUG_AGENT_PROMPTS',
  callTimeoutLocal: 'AGENT_CALL_TIMEOUT_LOCAL_SECONDS',
  callTimeoutOnline: 'AGENT_CALL_TIMEOUT_ONLINE_SECONDS',
  idleTimeoutLocal: 'AGENT_CALL_IDLE_TIMEOUT_LOCAL_SECONDS',
  idleTimeoutOnline: 'AGENT_CALL_IDLE_TIMEOUT_ONLINE_SECONDS',
} as const

export const executionHandlers = ['spawn', 'docker'] as const

export function executionDefaults(): ExecutionSettings {
  return {
    handler: 'spawn',
    maxTurns: 50,
    allowSpawnShell: false,
    assessment: false,
    debugPrompts: false,
    callTimeoutLocal: 900,
    callTimeoutOnline: 300,
    idleTimeoutLocal: 180,
    idleTimeoutOnline: 120,
    queueLimits: { local: { active: 1, pending: 20 }, online: { active: 4, pending: 20 } },
  }
}

function readQueueLimits(stored: unknown, defaults: ExecutionSettings['queueLimits']): ExecutionSettings['queueLimits'] {
  if (!isPlainObject(stored) || !isPlainObject(stored.local) || !isPlainObject(stored.online)) return defaults
  return { local: { ...defaults.local, ...stored.local }, online: { ...defaults.online, ...stored.online } }
}

export function readExecutionSettings(entries: Entries): ExecutionSettings {
  const defaults = executionDefaults()
  const { queueLimits, ...plain } = defaults
  const read = overDefaults(plain, entries, executionKeys, notNull)
  return { ...read, queueLimits: readQueueLimits(storedValue(entries, 'AGENT_EXECUTION_QUEUE_LIMITS'), queueLimits) }
}

export type ExecutionSection = 'turns' | 'timeouts' | 'queue'
export interface Refusal { message: string, section: ExecutionSection | null }

const timeoutFields = ['callTimeoutLocal', 'callTimeoutOnline', 'idleTimeoutLocal', 'idleTimeoutOnline'] as const

/** The first rule the values break, the turn rule first; none gives an empty message. */
export function executionRefusal(settings: ExecutionSettings): Refusal {
  if (!isWhole(settings.maxTurns, 1)) return { message: 'settingsPages.rules.turns', section: 'turns' }
  if (!timeoutFields.every(field => isWhole(settings[field], 0, maxTimeoutSeconds))) {
    return { message: 'settingsPages.rules.timeouts', section: 'timeouts' }
  }
  const { local, online } = settings.queueLimits
  if (![local, online].every(limit => isWhole(limit.active, 1, 32) && isWhole(limit.pending, 0, 500))) {
    return { message: 'settingsPages.rules.queue', section: 'queue' }
  }
  return { message: '', section: null }
}

export function executionPayload(settings: ExecutionSettings): ConfigEntry[] {
  const fields = (Object.keys(executionKeys) as (keyof typeof executionKeys)[])
    .map(field => ({ key: executionKeys[field], value: settings[field] as unknown }))
  return [...fields, { key: 'AGENT_EXECUTION_QUEUE_LIMITS', value: settings.queueLimits }]
}

// Database backups

export interface BackupSettings { enabled: boolean, retentionDays: number, intervalDays: number, verificationDays: number }

const backupKeys = {
  enabled: 'DATABASE_BACKUP',
  retentionDays: 'DATABASE_BACKUP_RETENTION_PERIOD_DAYS',
  intervalDays: 'DATABASE_BACKUP_INTERVAL_DAYS',
  verificationDays: 'DATABASE_BACKUP_VERIFICATION_INTERVAL_DAYS',
} as const

export function readBackupSettings(entries: Entries): BackupSettings {
  return overDefaults({ enabled: false, retentionDays: 15, intervalDays: 1, verificationDays: 7 }, entries, backupKeys, sameJsonType)
}

export function backupRefusal(settings: BackupSettings): string {
  const days = [settings.retentionDays, settings.intervalDays, settings.verificationDays]
  return days.every(value => isWhole(value, 1)) ? '' : 'settingsPages.rules.backups'
}

export function backupPayload(settings: BackupSettings): ConfigEntry[] {
  return (Object.keys(backupKeys) as (keyof BackupSettings)[]).map(field => ({ key: backupKeys[field], value: settings[field] }))
}

// Raw editor

export const protectedKey = 'JWT_SECRET'

/** Compared as the store sends it, so no spelling of the signing secret's name gets through. */
export function isProtectedKey(key: string): boolean {
  return keyOf(key) === protectedKey
}

/** A typed raw value: JSON when it parses, else the text itself. */
export function rawValueOf(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

/** The editor's text for a stored value: objects as indented JSON, other values as text. */
export function rawTextOf(value: unknown): string {
  return value !== null && typeof value === 'object' ? JSON.stringify(value, null, 2) : String(value)
}
