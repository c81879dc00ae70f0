// What works on one connected service: the rows of its health card, their one-word summary, the
// report copied for an administrator, and the reason of a failed request.

export type HealthStatus = 'ok' | 'warning' | 'error' | 'skipped'
export type HealthSummary = 'healthy' | 'degraded' | 'offline'

export interface HealthCheck {
  id: 'responds' | 'version' | 'signed-in' | 'database' | 'live' | 'local-models' | 'providers' | 'memory' | 'cpu'
  label: string
  status: HealthStatus
  detail: string
}

export type Translate = (key: string, parameters?: Record<string, unknown>) => string

export interface HealthAnswer {
  status?: unknown
  version?: unknown
  checks?: { llamaServer?: { status?: unknown, role?: unknown, errorCode?: unknown } }
  system?: { memory?: { usedPercent?: unknown, used?: unknown, total?: unknown }, loadAverage?: unknown, cpuCount?: unknown }
}

export interface ProviderState { name: string, status: string }

/** The facts one check gathered. */
export interface HealthFacts {
  /** The /health answer and how long it took, or the reason it failed. */
  health: { answer: HealthAnswer, elapsedMs: number } | { failure: string }
  clientVersion: string | null
  signedIn: boolean
  database?: { available: true, name: string } | { available: false, reason: string }
  providers?: { list: ProviderState[] } | { failure: string }
  /** Whether the live channel is connected; undefined when it cannot be told. */
  liveConnected?: boolean
}

export const slowAnswerMs = 3000
export const highShare = 90

const key = (name: string) => `services.health.${name}`

function text(value: unknown): string | null {
  return typeof value === 'string' && value ? value : null
}

function finite(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

/** Bytes as a short size: KB, MB or GB with one decimal. */
function size(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB', 'TB']
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024
    unit += 1
  }
  return `${unit === 0 ? value : value.toFixed(1)} ${units[unit]}`
}

function row(t: Translate, id: HealthCheck['id'], labelKey: string, status: HealthStatus, detail: string): HealthCheck {
  return { id, label: t(key(`checks.${labelKey}`)), status, detail }
}

function respondsRow(t: Translate, answer: HealthAnswer, elapsedMs: number): HealthCheck {
  const reported = text(answer.status)
  const odd = reported !== null && reported !== 'ok'
  const timing = elapsedMs < 1000
    ? t(key('detail.answeredMs'), { ms: Math.round(elapsedMs) })
    : t(key('detail.answeredS'), { s: (elapsedMs / 1000).toFixed(1) })
  const detail = `${odd ? t(key('detail.reports'), { status: reported }) : ''}${timing}`
  return row(t, 'responds', 'responds', odd || elapsedMs > slowAnswerMs ? 'warning' : 'ok', detail)
}

function versionRow(t: Translate, service: string | null, app: string | null): HealthCheck {
  const differ = service !== null && app !== null && service !== app
  const detail = differ
    ? t(key('detail.versionDiffer'), { app, service })
    : service !== null ? t(key('detail.versionService'), { service }) : t(key('detail.versionNone'))
  return row(t, 'version', 'version', differ ? 'warning' : 'ok', detail)
}

function liveRow(t: Translate, connected: boolean | undefined): HealthCheck {
  if (connected === undefined) return row(t, 'live', 'live', 'skipped', t(key('detail.liveLater')))
  return row(t, 'live', 'live', connected ? 'ok' : 'warning', t(key(connected ? 'detail.liveOn' : 'detail.liveOff')))
}

function databaseRow(t: Translate, database: HealthFacts['database']): HealthCheck {
  if (!database) return row(t, 'database', 'database', 'skipped', t(key('detail.dbLater')))
  return database.available
    ? row(t, 'database', 'database', 'ok', t(key('detail.dbAvailable'), { name: database.name }))
    : row(t, 'database', 'database', 'error', database.reason)
}

const serverStates: Record<string, string> = { running: 'detail.running', starting: 'detail.starting', stopped: 'detail.stopped' }

function localModelsRow(t: Translate, server: NonNullable<HealthAnswer['checks']>['llamaServer']): HealthCheck | null {
  const status = text(server?.status)
  if (!server || status === null || status === 'unavailable') return null
  const parts = [t(key(serverStates[status] ?? 'detail.failed'))]
  const role = text(server.role)
  if (role) parts.push(t(key(role === 'embedding' ? 'detail.embeddings' : 'detail.helper')))
  const code = text(server.errorCode)
  if (code) parts.push(code)
  return row(t, 'local-models', 'localModels', status === 'running' ? 'ok' : status === 'error' ? 'error' : 'warning', parts.join(' · '))
}

function providersRow(t: Translate, providers: NonNullable<HealthFacts['providers']>): HealthCheck {
  if ('failure' in providers) return row(t, 'providers', 'providers', 'warning', providers.failure)
  const { list } = providers
  const detail = list.length === 0
    ? t(key('detail.noProvider'))
    : list.map(entry => `${entry.name} ${t(key(entry.status === 'active' ? 'detail.on' : 'detail.off'))}`).join(' · ')
  return row(t, 'providers', 'providers', list.some(entry => entry.status === 'active') ? 'ok' : 'warning', detail)
}

function memoryRow(t: Translate, memory: NonNullable<HealthAnswer['system']>['memory']): HealthCheck | null {
  const percent = finite(memory?.usedPercent)
  if (percent === null) return null
  const used = finite(memory?.used)
  const total = finite(memory?.total)
  const detail = used !== null && total !== null
    ? t(key('detail.memoryOf'), { percent, used: size(used), total: size(total) })
    : t(key('detail.memory'), { percent })
  return row(t, 'memory', 'memory', percent >= highShare ? 'warning' : 'ok', detail)
}

function cpuRow(t: Translate, system: HealthAnswer['system']): HealthCheck | null {
  const minute = Array.isArray(system?.loadAverage) ? finite(system.loadAverage[0]) : null
  const cores = finite(system?.cpuCount)
  if (minute === null || !cores) return null
  const share = Math.round((minute / cores) * 100)
  return row(t, 'cpu', 'cpu', share >= highShare ? 'warning' : 'ok', t(key('detail.cpu'), { share, cores }))
}

/** The rows of one profile's card, in their fixed order, each present only under its condition. */
export function buildHealthChecks(facts: HealthFacts, t: Translate): HealthCheck[] {
  if ('failure' in facts.health) {
    const unknown = t(key('detail.unknown'))
    return [
      row(t, 'responds', 'responds', 'error', facts.health.failure),
      row(t, 'version', 'version', 'skipped', unknown),
      row(t, 'database', 'database', 'skipped', unknown),
      row(t, 'live', 'live', 'skipped', unknown),
    ]
  }
  const { answer, elapsedMs } = facts.health
  const rows: Array<HealthCheck | null> = [
    respondsRow(t, answer, elapsedMs),
    versionRow(t, text(answer.version), facts.clientVersion),
    row(t, 'signed-in', 'signedIn', facts.signedIn ? 'ok' : 'warning', t(key(facts.signedIn ? 'detail.session' : 'detail.notSignedIn'))),
    databaseRow(t, facts.database),
    liveRow(t, facts.liveConnected),
    localModelsRow(t, answer.checks?.llamaServer),
    facts.providers ? providersRow(t, facts.providers) : null,
    memoryRow(t, answer.system?.memory),
    cpuRow(t, answer.system),
  ]
  return rows.filter((entry): entry is HealthCheck => entry !== null)
}

export function summarizeHealth(rows: readonly HealthCheck[]): HealthSummary {
  if (rows.find(entry => entry.id === 'responds')?.status === 'error') return 'offline'
  return rows.some(entry => entry.status === 'error' || entry.status === 'warning') ? 'degraded' : 'healthy'
}

/** The report copied for an administrator: a heading line and one line per row; never a token. */
export function healthReportText(name: string, endpoint: string, rows: readonly HealthCheck[], checkedAt: Date): string {
  return [
    `${name} (${endpoint}) · checked ${checkedAt.toISOString()}`,
    ...rows.map(entry => `- ${entry.label}: ${entry.status} · ${entry.detail}`),
  ].join('\n')
}

function statusOf(failure: unknown): number | null {
  const answer = failure as { status?: unknown, statusCode?: unknown, response?: { status?: unknown } } | null
  const status = answer?.status ?? answer?.statusCode ?? answer?.response?.status
  return typeof status === 'number' && status > 0 ? status : null
}

/** Why a request to a service failed, in words. */
export function healthFailureText(failure: unknown, t: Translate): string {
  const data = (failure as { data?: unknown } | null)?.data
  const code = typeof data === 'object' && data !== null ? (data as { code?: unknown }).code : undefined
  if (code === 'user_database_incompatible') return t('services.msg.theDatabaseWasMadeByAnOlderRelease')
  const status = statusOf(failure)
  if (status === null) return t(key('detail.noAnswer'))
  if (status === 401 || status === 403) return t(key('detail.refused'))
  if (status === 503) return t(key('detail.dbDown'))
  return t(key('detail.answeredWith'), { status })
}
