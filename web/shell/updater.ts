import { invoke, listen, windowLabel } from './bridge'

// Signed self-updates through the shell's updater module. The module answers each call once, so
// a download reports its progress as events to the calling window under a name of its own.

export type DownloadEvent =
  | { event: 'Started', data: { contentLength?: number } }
  | { event: 'Progress', data: { chunkLength: number } }
  | { event: 'Finished' }

export type DownloadEventHandler = (event: DownloadEvent) => void

interface OfferedUpdate {
  version: string
  currentVersion: string
  date: string | null
  body: string | null
  rid: number
}

function byteCount(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : undefined
}

/** The download event a progress message carries; null for a message of another shape. */
export function downloadEventOf(payload: unknown): DownloadEvent | null {
  if (typeof payload !== 'object' || payload === null) return null
  const { event, data } = payload as { event?: unknown, data?: unknown }
  const fields = (typeof data === 'object' && data !== null ? data : {}) as Record<string, unknown>
  if (event === 'Started') {
    const contentLength = byteCount(fields.contentLength)
    return { event: 'Started', data: contentLength === undefined ? {} : { contentLength } }
  }
  if (event === 'Progress') {
    const chunkLength = byteCount(fields.chunkLength)
    return chunkLength === undefined ? null : { event: 'Progress', data: { chunkLength } }
  }
  return event === 'Finished' ? { event: 'Finished' } : null
}

let progressCount = 0

// Unique within the window, also across a reload while an earlier download still reports.
function nextProgressId(): string {
  progressCount += 1
  return `${Date.now().toString(36)}-${progressCount}`
}

async function runWithProgress(operation: string, rid: number, onEvent?: DownloadEventHandler): Promise<void> {
  const progressId = nextProgressId()
  const label = windowLabel()
  const stopListening = onEvent
    ? await listen(`updater://progress/${progressId}`, (message) => {
        const event = downloadEventOf(message.payload)
        if (event) onEvent(event)
      }, label ? { target: label } : {})
    : undefined
  try {
    await invoke<void>(`plugin:updater|${operation}`, { rid, progressId })
  } finally {
    stopListening?.()
  }
}

/** A newer signed release offered by the update feed. */
export class Update {
  readonly version: string
  readonly currentVersion: string
  readonly date: string | null
  /** The release notes. */
  readonly body: string | null
  private readonly rid: number

  constructor(offered: OfferedUpdate) {
    this.version = offered.version
    this.currentVersion = offered.currentVersion
    this.date = offered.date
    this.body = offered.body
    this.rid = offered.rid
  }

  /** Downloads the archive and checks its signature; nothing is installed yet. */
  download(onEvent?: DownloadEventHandler): Promise<void> {
    return runWithProgress('download', this.rid, onEvent)
  }

  /** Replaces the install folder with the downloaded archive; refused before a download. */
  install(): Promise<void> {
    return invoke<void>('plugin:updater|install', { rid: this.rid })
  }

  downloadAndInstall(onEvent?: DownloadEventHandler): Promise<void> {
    return runWithProgress('download_and_install', this.rid, onEvent)
  }
}

/** Asks the update feed for a release newer than the running one; null when there is none. */
export async function check(): Promise<Update | null> {
  const offered = await invoke<OfferedUpdate | null>('plugin:updater|check')
  return offered === null ? null : new Update(offered)
}
