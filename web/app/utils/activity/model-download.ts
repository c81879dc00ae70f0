export type ModelDownloadKind = 'voice' | 'embedding' | 'systemOne'

export interface ModelDownload {
  id: string
  kind: ModelDownloadKind
  modelId: string
  name: string
  state: 'downloading' | 'verifying'
  receivedBytes: number
  totalBytes: number | null
  percent: number | null
}

type Translate = (key: string, parameters?: Record<string, unknown>) => string

export const voiceDownloadId = (modelId: string) => `voice:${modelId}`

/** Percent of a download; only a positive total is a known size. */
export function downloadPercent(receivedBytes: number, totalBytes: number | null | undefined): number | null {
  if (typeof totalBytes !== 'number' || !Number.isFinite(totalBytes) || totalBytes <= 0) return null
  return Math.min(100, Math.round((receivedBytes / totalBytes) * 100))
}

/** One line for everything downloading, or the empty text when nothing is. */
export function downloadSummary(downloads: readonly ModelDownload[], t: Translate): string {
  if (downloads.length === 0) return ''
  if (downloads.length === 1) {
    const [download] = downloads as [ModelDownload]
    const key = download.state === 'verifying' ? 'activity.downloads.checkingOne' : 'activity.downloads.downloadingOne'
    const text = t(key, { name: download.name })
    return download.percent === null ? text : `${text} ${download.percent}%`
  }
  const text = t('activity.downloads.downloadingSeveral', { count: downloads.length })
  const known = downloads.map(download => download.percent).filter((percent): percent is number => percent !== null)
  if (known.length === 0) return text
  const average = Math.round(known.reduce((sum, percent) => sum + percent, 0) / known.length)
  return `${text} ${average}%`
}

const settingsPageOf: Record<ModelDownloadKind, string> = {
  voice: '/settings/voice',
  embedding: '/settings/knowledge',
  systemOne: '/settings/voice',
}

/** The settings page of the first download, or null without downloads. */
export function downloadPage(downloads: readonly ModelDownload[]): string | null {
  const first = downloads[0]
  return first ? settingsPageOf[first.kind] : null
}
