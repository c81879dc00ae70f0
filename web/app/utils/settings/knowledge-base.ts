import type { ModelDownload } from '../activity/model-download'
import type { ConfigEntry, EmbeddingModelStatus } from '../model-catalog'
import { hasKey } from './config-keys'
import { modelChoiceRefusal } from './model-roles'

// The knowledge base page: the switch, the embedding model (a provider's, or the local one), the
// two keys that exclude each other, and the local model's download state.

export const localEmbeddingModel = 'nomic-ai/nomic-embed-text-v1.5'
export type EmbeddingMode = 'local' | 'provider'

export interface KnowledgeBaseForm {
  enabled: boolean
  mode: EmbeddingMode
  provider: string
  model: string
}

function stored(entries: readonly ConfigEntry[], key: string): unknown {
  return entries.find(entry => entry.key.trim().toUpperCase() === key)?.value
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

/** On only when stored exactly true; provider mode only when `EMBEDDING` says so. */
export function readKnowledgeBase(entries: readonly ConfigEntry[]): KnowledgeBaseForm {
  const embedding = stored(entries, 'EMBEDDING')
  const record = embedding !== null && typeof embedding === 'object' && !Array.isArray(embedding) ? embedding as Record<string, unknown> : {}
  return {
    enabled: stored(entries, 'KNOWLEDGE_BASE') === true,
    mode: record.mode === 'provider' ? 'provider' : 'local',
    provider: text(record.provider),
    model: text(record.model),
  }
}

export function knowledgeBaseRefusal(form: KnowledgeBaseForm): string {
  return form.mode === 'provider' ? modelChoiceRefusal(form) : ''
}

export interface KnowledgeBaseSave {
  write: ConfigEntry[]
  /** The key of the other mode, removed after the write when it is stored. */
  remove: string | null
}

export function knowledgeBaseSave(form: KnowledgeBaseForm, entries: readonly ConfigEntry[]): KnowledgeBaseSave {
  const enabled = { key: 'KNOWLEDGE_BASE', value: form.enabled }
  if (form.mode === 'local') {
    return { write: [enabled, { key: 'EMBEDDING_MODEL', value: localEmbeddingModel }], remove: hasKey(entries, 'EMBEDDING') ? 'EMBEDDING' : null }
  }
  const embedding = { key: 'EMBEDDING', value: { mode: 'provider', provider: form.provider, model: form.model } }
  return { write: [enabled, embedding], remove: hasKey(entries, 'EMBEDDING_MODEL') ? 'EMBEDDING_MODEL' : null }
}

/** The download may start only while the form's switch and the stored switch are both on. */
export function canDownloadEmbedding(form: KnowledgeBaseForm, storedEnabled: unknown): boolean {
  return form.enabled && storedEnabled === true
}

export interface EmbeddingDownloadProgress {
  status: 'complete' | 'downloading'
  downloaded: number
  total: number | null
}

export function embeddingDownloadProgress(download: ModelDownload | undefined): EmbeddingDownloadProgress | null {
  if (!download) return null
  return { status: download.state === 'verifying' ? 'complete' : 'downloading', downloaded: download.receivedBytes, total: download.totalBytes }
}

/** Rounded, at most 100; none without a known total. */
export function downloadPercent(progress: EmbeddingDownloadProgress): number | null {
  if (!progress.total) return null
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100))
}

export const megabytes = (bytes: number) => (bytes / 1024 / 1024).toFixed(1)

type Translate = (key: string, parameters?: Record<string, unknown>) => string

export function downloadProgressText(progress: EmbeddingDownloadProgress, t: Translate): string {
  if (progress.status === 'complete') return t('modelSettings.knowledge.verifying')
  const percent = downloadPercent(progress)
  if (percent === null || progress.total === null) {
    return t('modelSettings.knowledge.downloadedSize', { size: t('modelSettings.knowledge.sizeMb', { size: megabytes(progress.downloaded) }) })
  }
  return t('modelSettings.knowledge.progress', {
    percent,
    done: t('modelSettings.knowledge.sizeMb', { size: megabytes(progress.downloaded) }),
    total: t('modelSettings.knowledge.sizeMb', { size: megabytes(progress.total) }),
  })
}

/** The one line that tells whether the local model is on this computer. */
export function modelStatusLine(status: EmbeddingModelStatus | null, reading: boolean, t: Translate): string {
  if (reading) return t('modelSettings.knowledge.checking')
  if (!status) return t('modelSettings.knowledge.checkFailed')
  if (!status.downloaded) return t('modelSettings.knowledge.notDownloaded')
  const size = typeof status.sizeBytes === 'number' ? ` · ${t('modelSettings.knowledge.sizeMb', { size: megabytes(status.sizeBytes) })}` : ''
  return `${t('modelSettings.knowledge.downloaded')}${size}`
}

interface ConfigWriter {
  appConfigs: readonly ConfigEntry[]
  error: string | null
  bulkUpdateConfig: (entries: ConfigEntry[]) => Promise<boolean>
  deleteConfig: (key: string) => Promise<boolean>
  fetchAppConfigs: () => Promise<unknown>
}

/** Writes the chosen mode's keys, then removes the other mode's key; a failure throws its sentence. */
export async function saveKnowledgeBase(store: ConfigWriter, form: KnowledgeBaseForm, t: Translate): Promise<void> {
  const steps = knowledgeBaseSave(form, store.appConfigs)
  if (!(await store.bulkUpdateConfig(steps.write))) throw new Error(store.error || t('modelSettings.knowledge.saveFailed'))
  if (steps.remove && !(await store.deleteConfig(steps.remove))) throw new Error(t('modelSettings.knowledge.removeFailed', { key: steps.remove }))
  await store.fetchAppConfigs()
}
