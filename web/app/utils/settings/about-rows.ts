import type { ServiceStatus } from '../local-service'

// The texts of the about panel's diagnostic rows, from what each read answered.

type Translate = (key: string, values?: Record<string, unknown>) => string

export type Read<T> = { state: 'checking' } | { state: 'failed', message: string } | { state: 'read', value: T }

export interface HealthAnswer {
  status: string
  installationKind: string | null
  llamaServer: { status: string | null, errorCode: string | null, role: string | null } | null
}

export interface IdentityAnswer { status: string, url: string | null }
export interface DatabaseAnswer { status: string, databaseName: string | null }

const record = (value: unknown): Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? value as Record<string, unknown> : {}
const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null)

export function healthAnswerOf(answer: unknown): HealthAnswer {
  const body = record(answer)
  const checks = record(body.checks)
  const llama = checks.llamaServer === undefined ? null : record(checks.llamaServer)
  return {
    status: text(body.status) ?? '',
    installationKind: text(body.installationKind),
    llamaServer: llama ? { status: text(llama.status), errorCode: text(llama.errorCode), role: text(llama.role) } : null,
  }
}

export function identityAnswerOf(answer: unknown): IdentityAnswer {
  const body = record(answer)
  return { status: text(body.status) ?? '', url: text(body.url) }
}

export function databaseAnswerOf(answer: unknown): DatabaseAnswer {
  const body = record(answer)
  return { status: text(body.status) ?? '', databaseName: text(body.databaseName) }
}

const k = (key: string) => `settingsPages.about.${key}`

export function appServiceStatusText(health: Read<HealthAnswer>, desktop: ServiceStatus | null, t: Translate): string {
  const parts: string[] = []
  if (health.state === 'checking') parts.push(t(k('checking')))
  else if (health.state === 'failed') parts.push(t(k('unavailable')))
  else {
    const ok = health.value.status === 'ok'
    parts.push(t(k(ok ? 'running' : 'degraded')), t(k(ok ? 'apiResponding' : 'apiDegraded')))
  }
  if (desktop?.available) {
    parts.push(t(k(desktop.running ? 'desktopRunning' : 'desktopStopped')), t(k(desktop.enabled ? 'startsAtLogin' : 'disabledAtLogin')))
  }
  return parts.join(' · ')
}

export function identityUrlText(identity: Read<IdentityAnswer>, t: Translate): string {
  if (identity.state === 'checking') return t(k('checkingEllipsis'))
  if (identity.state === 'failed') return t(k('unavailable'))
  return identity.value.url ?? t(k('notConfigured'))
}

export function identityStatusText(identity: Read<IdentityAnswer>, t: Translate): string {
  const state = identity.state === 'checking'
    ? t(k('checking'))
    : identity.state === 'failed' || identity.value.status === 'unavailable' ? t(k('unavailable')) : t(k('available'))
  return `${state} · ${t(k('contextOnly'))}`
}

export function databaseStatusText(database: Read<DatabaseAnswer> | 'signed-out', t: Translate): string {
  if (database === 'signed-out') return t(k('signInToCheck'))
  if (database.state === 'failed') return t(k('unavailable'))
  if (database.state === 'read' && database.value.status === 'ok') return t(k('connected'))
  if (database.state === 'read' && database.value.status === 'error') return t(k('unavailable'))
  return t(k('checking'))
}

export function installationKindText(health: Read<HealthAnswer>, t: Translate): string {
  if (health.state === 'checking') return t(k('checkingEllipsis'))
  if (health.state === 'failed') return t(k('unavailable'))
  return health.value.installationKind ?? t(k('unknown'))
}

const llamaStates: Record<string, string> = { starting: 'starting', running: 'running', stopped: 'stopped', error: 'error', unavailable: 'unavailable' }

export function llamaServerText(health: Read<HealthAnswer>, t: Translate): string {
  const llama = health.state === 'read' ? health.value.llamaServer : null
  if (!llama) return t(k(health.state === 'checking' ? 'checking' : 'unavailable'))
  const label = llama.errorCode === 'MODEL_ASSETS_UNAVAILABLE'
    ? t(k('modelAssetsUnavailable'))
    : llama.errorCode === 'MODEL_NOT_CONFIGURED'
      ? t(k('modelNotConfigured'))
      : llamaStates[llama.status ?? ''] ? t(k(`llama.${llamaStates[llama.status ?? '']}`)) : t(k('unavailable'))
  return llama.role ? `${label} · ${llama.role}` : label
}
