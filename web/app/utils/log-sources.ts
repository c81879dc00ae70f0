import { invoke, isDesktopShell } from '../../shell/bridge'
import type { LogPage } from './log-filter'
import { serviceApi } from './service-api'
import { apiErrorText } from './service-errors'

// Where log pages come from: the active service's log files, or the desktop client's own daily
// interface logs through the native commands.

export type LogSource = 'service' | 'ui'

export interface LogPageRequest {
  file: string
  offset: number
  limit: number
  latest: boolean
  /** The service's filter query (`search`, `filters`); the native reader filters nothing. */
  filterQuery?: Record<string, string>
}

/** Whether the source can be read in this window: interface logs only in the desktop shell. */
export function logSourceReadable(source: LogSource): boolean {
  return source === 'service' || isDesktopShell()
}

export async function listLogFiles(source: LogSource): Promise<string[]> {
  if (source === 'ui') return invoke<string[]>('list_ui_logs')
  const answer = await serviceApi().api<{ files?: unknown }>('/logs/service')
  return Array.isArray(answer?.files) ? answer.files.filter((file): file is string => typeof file === 'string') : []
}

export function readLogPage(source: LogSource, request: LogPageRequest): Promise<LogPage> {
  const { file, offset, limit, latest } = request
  if (source === 'ui') return invoke<LogPage>('read_ui_log_page', { file, offset, limit, latest })
  return serviceApi().api<LogPage>('/logs/service/content', {
    query: { file, offset, limit, latest, ...request.filterQuery },
  })
}

/** The failure's text: a native rejection's sentence or the service's error, else the fallback. */
export function logFailureText(failure: unknown, fallback: string): string {
  if (typeof failure === 'string' && failure) return failure
  return apiErrorText(failure, fallback)
}
