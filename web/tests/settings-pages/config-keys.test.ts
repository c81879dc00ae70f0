import { describe, expect, it } from 'vitest'
import { budgetLimitsToFields, emptyBudgetFields } from '../../app/utils/budget-field-helpers'
import { firstAutosaveStatus } from '../../app/utils/settings/autosave-status'
import {
  backupPayload, backupRefusal, budgetRefusal, budgetSave, readBudgetForm, type BudgetForm, executionDefaults, executionPayload, executionRefusal, isProtectedKey, rawTextOf, rawValueOf,
  readBackupSettings, readExecutionSettings, readPace, readWorkspaceDir, workspaceDirRefusal, type ExecutionSettings,
} from '../../app/utils/settings/config-keys'

const entries = (values: Record<string, unknown>) => Object.entries(values).map(([key, value]) => ({ key, value }))
const withExecution = (change: (settings: ExecutionSettings) => void) => {
  const settings = executionDefaults()
  change(settings)
  return executionRefusal(settings)
}

describe('stored keys read over their defaults', () => {
  it.each([
    ['a stored folder', { WORKSPACE_DIR: '/srv/work' }, '/srv/work'],
    ['a null folder', { WORKSPACE_DIR: null }, '~/workspace'],
    ['no folder', {}, '~/workspace'],
  ])('workspace folder: %s', (_, stored, shown) => {
    expect(readWorkspaceDir(entries(stored))).toBe(shown)
  })

  it.each([['fast', 'planning'], ['act', 'act'], [undefined, 'planning']])('pace %s shows %s', (stored, shown) => {
    expect(readPace(entries(stored === undefined ? {} : { RESEARCH_ACTION_MODE: stored }))).toBe(shown)
  })

  it.each([
    ['interval as text', { DATABASE_BACKUP_INTERVAL_DAYS: '3' }, { intervalDays: 1 }],
    ['interval as a number', { DATABASE_BACKUP_INTERVAL_DAYS: 3 }, { intervalDays: 3 }],
    ['switch as text', { DATABASE_BACKUP: 'true' }, { enabled: false }],
    ['switch as a boolean', { DATABASE_BACKUP: true }, { enabled: true }],
  ])('backups: %s', (_, stored, shown) => {
    expect(readBackupSettings(entries(stored))).toMatchObject(shown)
  })

  it.each([
    ['a list', [1, 2], { local: { active: 1, pending: 20 }, online: { active: 4, pending: 20 } }],
    ['one kind only', { local: { active: 2 } }, { local: { active: 1, pending: 20 }, online: { active: 4, pending: 20 } }],
    ['both kinds, merged by field', { local: { active: 2 }, online: { pending: 7 } }, { local: { active: 2, pending: 20 }, online: { active: 4, pending: 7 } }],
  ])('queue limits stored as %s', (_, stored, shown) => {
    expect(readExecutionSettings(entries({ AGENT_EXECUTION_QUEUE_LIMITS: stored })).queueLimits).toEqual(shown)
  })

  it('replaces execution defaults by every stored value that is not null', () => {
    const read = readExecutionSettings(entries({ AGENT_SESSION_MAX_TURNS: 9, EXECUTE_COMMAND_HANDLER: null }))
    expect(read).toMatchObject({ maxTurns: 9, handler: 'spawn', callTimeoutLocal: 900 })
  })
})

describe('rules before saving', () => {
  it.each([
    ['timeout 2147483', (s: ExecutionSettings) => { s.callTimeoutLocal = 2147483 }, ''],
    ['timeout 2147484', (s: ExecutionSettings) => { s.idleTimeoutOnline = 2147484 }, 'settingsPages.rules.timeouts'],
    ['timeout 0', (s: ExecutionSettings) => { s.callTimeoutOnline = 0 }, ''],
    ['timeout 1.5', (s: ExecutionSettings) => { s.callTimeoutOnline = 1.5 }, 'settingsPages.rules.timeouts'],
    ['33 running', (s: ExecutionSettings) => { s.queueLimits.online.active = 33 }, 'settingsPages.rules.queue'],
    ['501 queued', (s: ExecutionSettings) => { s.queueLimits.local.pending = 501 }, 'settingsPages.rules.queue'],
    ['0 queued', (s: ExecutionSettings) => { s.queueLimits.local.pending = 0 }, ''],
    ['0 turns with a bad timeout: the turn rule first', (s: ExecutionSettings) => { s.maxTurns = 0; s.callTimeoutLocal = -1 }, 'settingsPages.rules.turns'],
  ])('%s', (_, change, message) => {
    expect(withExecution(change).message).toBe(message)
  })

  it.each([['', 'settingsPages.rules.workspaceBlank'], ['   ', 'settingsPages.rules.workspaceBlank'], [' /w ', '']])('workspace folder %j', (value, message) => {
    expect(workspaceDirRefusal(value)).toBe(message)
  })

  it.each([[0, 'settingsPages.rules.backups'], [2.5, 'settingsPages.rules.backups'], [3, '']])('backup interval %s', (days, message) => {
    expect(backupRefusal({ ...readBackupSettings([]), intervalDays: days })).toBe(message)
  })
})

describe('save payloads', () => {
  it('sends the execution keys in their order, queue limits last', () => {
    expect(executionPayload(executionDefaults()).map(entry => entry.key)).toEqual([
      'EXECUTE_COMMAND_HANDLER', 'AGENT_SESSION_MAX_TURNS', 'ALLOW_SPAWN_SHELL_EXECUTE', 'TASK_EXECUTION_ASSESSMENT_ENABLED',
      'DEBUG_AGENT_PROMPTS', 'AGENT_CALL_TIMEOUT_LOCAL_SECONDS', 'AGENT_CALL_TIMEOUT_ONLINE_SECONDS',
      'AGENT_CALL_IDLE_TIMEOUT_LOCAL_SECONDS', 'AGENT_CALL_IDLE_TIMEOUT_ONLINE_SECONDS', 'AGENT_EXECUTION_QUEUE_LIMITS',
    ])
  })

  it('sends all four backup keys', () => {
    expect(backupPayload(readBackupSettings([]))).toEqual([
      { key: 'DATABASE_BACKUP', value: false },
      { key: 'DATABASE_BACKUP_RETENTION_PERIOD_DAYS', value: 15 },
      { key: 'DATABASE_BACKUP_INTERVAL_DAYS', value: 1 },
      { key: 'DATABASE_BACKUP_VERIFICATION_INTERVAL_DAYS', value: 7 },
    ])
  })
})

describe('raw editor values', () => {
  it.each([['42', 42], ['hello', 'hello'], ['{"a":1}', { a: 1 }], ['true', true], ['"42"', '42']])('%j is stored as %j', (text, value) => {
    expect(rawValueOf(text)).toEqual(value)
  })

  it.each([['JWT_SECRET', true], [' jwt_secret ', true], ['Jwt_Secret', true], ['JWT_SECRETS', false]])('%j is protected: %s', (key, refused) => {
    expect(isProtectedKey(key)).toBe(refused)
  })

  it.each([[{ a: 1 }, '{\n  "a": 1\n}'], [42, '42'], ['x', 'x']])('edits %j as %j', (value, text) => {
    expect(rawTextOf(value)).toBe(text)
  })
})

describe('budgets and background caps', () => {
  const emptyForm = (): BudgetForm => readBudgetForm([])
  const withFields = (change: (form: BudgetForm) => void) => {
    const form = emptyForm()
    change(form)
    return form
  }
  const stored = [{ key: 'EXECUTION_BUDGET_LIMITS', value: { run: { costUsd: 3 } } }]

  it.each([
    ['nothing set, the key stored', emptyForm(), stored, { remove: true }],
    ['nothing set, no key stored', emptyForm(), [], { remove: false }],
    ['"none" minutes', withFields((form) => { form.budgets.run.activeMinutes = 'none' }), [], { update: { run: { activeMinutes: null } } }],
    ['a roadmap cost and a daily cap', withFields((form) => { form.budgets.roadmap.costUsd = '12.5'; form.caps.dailyUsd = '2' }), [],
      { update: { roadmap: { costUsd: 12.5 }, background: { dailyUsd: 2 } } }],
    ['no monthly cap', withFields((form) => { form.caps.monthlyUsd = 'none' }), [], { update: { background: { monthlyUsd: null } } }],
  ])('saving with %s', (_, form, entries, plan) => {
    expect(budgetSave(form, entries)).toEqual(plan)
  })

  it.each([
    ['a cost of 0', (form: BudgetForm) => { form.budgets.run.costUsd = '0' }, 'settingsPages.rules.budgets'],
    ['1.5 model calls', (form: BudgetForm) => { form.budgets.roadmap.modelCalls = '1.5' }, 'settingsPages.rules.budgets'],
    ['a daily cap of -1', (form: BudgetForm) => { form.caps.dailyUsd = '-1' }, 'settingsPages.rules.budgets'],
    ['"none" as a cost', (form: BudgetForm) => { form.budgets.autoThread.costUsd = 'none' }, 'settingsPages.rules.budgets'],
    ['"none" minutes and calls', (form: BudgetForm) => { form.budgets.run = { ...emptyBudgetFields(), activeMinutes: 'none', modelCalls: 'none' } }, ''],
  ])('%s', (_, change, refusal) => {
    expect(budgetRefusal(withFields(change))).toBe(refusal)
  })

  it('reads a stored JSON text, and counts an unreadable one as absent', () => {
    const read = readBudgetForm([{ key: 'EXECUTION_BUDGET_LIMITS', value: '{"run":{"modelCalls":null},"background":{"dailyUsd":4}}' }])
    expect(read.budgets.run).toEqual(budgetLimitsToFields({ modelCalls: null }))
    expect(read.caps).toEqual({ dailyUsd: '4', monthlyUsd: '' })
    expect(readBudgetForm([{ key: 'EXECUTION_BUDGET_LIMITS', value: '{run' }])).toEqual(emptyForm())
  })
})

describe('one indicator over two autosaves', () => {
  const status = (state: 'idle' | 'saving' | 'saved' | 'error', message = '') => ({ state, message })

  it.each([
    ['a failed pace save, then a good budgets save', [status('error', 'The pace could not be saved.'), status('saved')], status('error', 'The pace could not be saved.')],
    ['one saving, one saved', [status('saved'), status('saving')], status('saving')],
    ['one saved, one idle', [status('idle'), status('saved')], status('saved')],
    ['both idle', [status('idle'), status('idle')], status('idle')],
  ])('%s', (_, statuses, shown) => {
    expect(firstAutosaveStatus(statuses)).toEqual(shown)
  })
})
