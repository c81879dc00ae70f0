// The rules of the local model servers page: uptime text, which actions a server offers, and the
// sentence of a failed action.

type Translate = (key: string, values?: Record<string, unknown>) => string

export interface LocalModelServer {
  role: string
  label: string
  status: string
  errorCode: string | null
  model: string | null
  modelPath: string | null
  port: number | null
  pid: number | null
  startedAt: string | null
}

export type ServerAction = 'stop' | 'restart'

export function uptimeText(startedAt: string, now: number, t: Translate): string {
  const minutes = Math.max(0, Math.round((now - Date.parse(startedAt)) / 60_000))
  if (minutes < 1) return t('settingsPages.localModels.justNow')
  if (minutes < 60) return t('settingsPages.localModels.minutes', { count: minutes })
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return t('settingsPages.localModels.hoursMinutes', { hours, minutes: minutes % 60 })
  return t('settingsPages.localModels.daysHours', { days: Math.floor(hours / 24), hours: hours % 24 })
}

/** The header actions of a server: none while starting; Stop only while running; Start or Restart otherwise. */
export function serverActions(server: Pick<LocalModelServer, 'status' | 'modelPath'>, anyBusy: boolean) {
  if (server.status === 'starting') return { stop: false, start: null }
  return {
    stop: server.status === 'running',
    start: { label: server.status === 'running' ? 'restart' : 'start', disabled: anyBusy || !server.modelPath } as const,
  }
}

export function actionFailureText(readError: string, failure: unknown, action: ServerAction, t: Translate): string {
  if (readError) return readError
  const message = (failure as { message?: unknown } | null)?.message
  return typeof message === 'string' && message ? message : t(`settingsPages.localModels.${action}Failed`)
}

export function serversOf(answer: unknown): LocalModelServer[] {
  const servers = (answer as { servers?: unknown } | null)?.servers
  return Array.isArray(servers) ? servers.filter((server): server is LocalModelServer => typeof server?.role === 'string') : []
}
