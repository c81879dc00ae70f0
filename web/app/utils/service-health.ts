// Reading the service's health answer for the status bar. The answer comes from the service, so
// every field is checked: a field of the wrong type shows as a dash, never as "NaN".

export const missingFigure = '—'

export interface LlamaServerHealth {
  status: string | null
  errorCode: string | null
  role: string | null
}

export interface ServiceHealth {
  status: string
  uptimeSeconds: number | null
  memoryUsed: number | null
  memoryTotal: number | null
  memoryUsedPercent: number | null
  cpuCount: number | null
  loadAverage: Array<number | null>
  heapUsed: number | null
  heapTotal: number | null
  llamaServer: LlamaServerHealth | null
}

export type DatabaseState = 'checking' | 'connected' | 'unavailable' | 'signed-out'

type Translate = (key: string, values?: Record<string, unknown>) => string

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value as Record<string, unknown> : {}
}

function finite(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

/** The health answer as the status bar reads it; an answer that is not a record reads as none. */
export function parseServiceHealth(answer: unknown): ServiceHealth | null {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return null
  const body = record(answer)
  const system = record(body.system)
  const memory = record(system.memory)
  const checks = record(body.checks)
  const heap = record(checks.memory)
  const llama = checks.llamaServer === undefined ? null : record(checks.llamaServer)
  const loads = Array.isArray(system.loadAverage) ? system.loadAverage.slice(0, 3).map(finite) : []
  return {
    status: text(body.status) ?? missingFigure,
    uptimeSeconds: finite(body.uptime),
    memoryUsed: finite(memory.used),
    memoryTotal: finite(memory.total),
    memoryUsedPercent: finite(memory.usedPercent),
    cpuCount: finite(system.cpuCount),
    loadAverage: loads,
    heapUsed: finite(heap.heapUsed),
    heapTotal: finite(heap.heapTotal),
    llamaServer: llama ? { status: text(llama.status), errorCode: text(llama.errorCode), role: text(llama.role) } : null,
  }
}

/** "{h}h {m}m" or "{m}m" of the service's uptime; "Unavailable" without health. */
export function uptimeLabel(health: ServiceHealth | null, t: Translate): string {
  if (!health) return t('layout.status.unavailable')
  const seconds = health.uptimeSeconds
  if (seconds === null || seconds < 0) return missingFigure
  const hours = Math.floor(seconds / 3600)
  const minutes = Math.floor((seconds % 3600) / 60)
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes}m`
}

const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB']

/** A size in bytes with a binary unit and one decimal from a gigabyte up: "512 MB", "15.6 GB". */
export function formatBytes(bytes: number | null): string {
  if (bytes === null || bytes < 0) return missingFigure
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < byteUnits.length - 1) {
    value /= 1024
    unit += 1
  }
  const digits = unit >= 3 ? 1 : 0
  return `${value.toFixed(digits)} ${byteUnits[unit]}`
}

/** "used / total" of two byte figures. */
export function usedOfTotal(used: number | null, total: number | null): string {
  return `${formatBytes(used)} / ${formatBytes(total)}`
}

export function twoDecimals(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(2) : missingFigure
}

/** "{first load} / {cpu count}" for the status bar's Load item. */
export function loadLabel(health: ServiceHealth | null): string {
  if (!health) return `${missingFigure} / ${missingFigure}`
  return `${twoDecimals(health.loadAverage[0])} / ${health.cpuCount ?? missingFigure}`
}

/** The Load item's title: the three load averages, or "Unavailable". */
export function loadTitle(health: ServiceHealth | null, t: Translate): string {
  const values = health && health.loadAverage.length > 0
    ? [0, 1, 2].map(index => twoDecimals(health.loadAverage[index])).join(' / ')
    : t('layout.status.unavailable')
  return t('layout.status.loadTitle', { values })
}

/** Used percentage of the system memory, one decimal. */
export function memoryPercentLabel(health: ServiceHealth | null): string {
  const percent = health?.memoryUsedPercent ?? null
  return percent === null ? missingFigure : `${percent.toFixed(1)}%`
}

const llamaStatusKeys: Record<string, string> = {
  starting: 'layout.quickView.llama.starting',
  running: 'layout.quickView.llama.running',
  stopped: 'layout.quickView.llama.stopped',
  error: 'layout.quickView.llama.error',
}

/** The local model server's line of the quick view, with its role when it has one. */
export function llamaServerLabel(server: LlamaServerHealth | null, t: Translate): string {
  let label: string
  if (server?.errorCode === 'MODEL_ASSETS_UNAVAILABLE') label = t('layout.quickView.llama.assetsUnavailable')
  else if (server?.errorCode === 'MODEL_NOT_CONFIGURED') label = t('layout.quickView.llama.notConfigured')
  else label = t(llamaStatusKeys[server?.status ?? ''] ?? 'layout.quickView.llama.unavailable')
  return server?.role ? `${label} · ${server.role}` : label
}

const databaseStateKeys: Record<DatabaseState, string> = {
  'checking': 'layout.quickView.database.checking',
  'connected': 'layout.quickView.database.connected',
  'unavailable': 'layout.quickView.database.unavailable',
  'signed-out': 'layout.quickView.database.signedOut',
}

export function databaseStateLabel(state: DatabaseState, t: Translate): string {
  return t(databaseStateKeys[state])
}

/** The database check's answer: connected only for the status "ok". */
export function databaseStateOf(answer: unknown): { state: DatabaseState, name: string | null } {
  const body = record(answer)
  return { state: body.status === 'ok' ? 'connected' : 'unavailable', name: text(body.databaseName) }
}
