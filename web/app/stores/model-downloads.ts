import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { translateMessage } from '../../i18n/translate'
import { invoke, listen, rejectionSentence, type UnlistenFn } from '../../shell/bridge'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import {
  downloadPage, downloadPercent, downloadSummary, voiceDownloadId,
  type ModelDownload, type ModelDownloadKind,
} from '../utils/activity/model-download'
import type { LocalModelDownloadProgress, LocalModelKind } from '../utils/model-catalog'
import { useAppConfigStore } from './app-config'

/** A short message shown to the user about a finished download. */
export interface DownloadNotice {
  title: string
  description?: string
  color: 'success' | 'error'
}

export interface ModelDownloadsStart {
  desktop: boolean
  notify?: (notice: DownloadNotice) => void
}

interface VoiceProgress {
  modelId?: unknown
  receivedBytes?: unknown
  totalBytes?: unknown
  percent?: unknown
}

const localModelNameKeys: Record<LocalModelKind, string> = {
  embedding: 'activity.downloads.embeddingModelName',
  systemOne: 'activity.downloads.understandingModelName',
}
const localModelTitleKeys: Record<LocalModelKind, string> = {
  embedding: 'activity.downloads.embeddingModelTitle',
  systemOne: 'activity.downloads.understandingModelTitle',
}

const byteCount = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0)
const knownTotal = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null)

export const useModelDownloadsStore = defineStore('model-downloads', () => {
  const downloads = ref<ModelDownload[]>([])
  const finished = ref<Record<ModelDownloadKind, number>>({ voice: 0, embedding: 0, systemOne: 0 })
  // One record per running voice download; a cancelled one neither takes progress nor shows a failure.
  const voiceAttempts = new Map<string, { cancelled: boolean }>()
  let notify: (notice: DownloadNotice) => void = () => {}
  let removals: Array<() => void> | null = null

  const summary = computed(() => downloadSummary(downloads.value, translateMessage))
  const page = computed(() => downloadPage(downloads.value))
  const embeddingDownload = computed(() => downloadById('embedding'))
  const systemOneDownload = computed(() => downloadById('systemOne'))

  function downloadById(id: string): ModelDownload | undefined {
    return downloads.value.find(download => download.id === id)
  }

  function voiceDownload(modelId: string): ModelDownload | undefined {
    return downloadById(voiceDownloadId(modelId))
  }

  function removeDownload(id: string): void {
    downloads.value = downloads.value.filter(download => download.id !== id)
  }

  function add(download: ModelDownload): ModelDownload {
    downloads.value = [...downloads.value, download]
    return downloads.value[downloads.value.length - 1]!
  }

  function applyVoiceProgress(progress: VoiceProgress): void {
    if (typeof progress.modelId !== 'string' || voiceAttempts.get(progress.modelId)?.cancelled !== false) return
    const download = voiceDownload(progress.modelId)
    if (!download) return
    const totalBytes = knownTotal(progress.totalBytes)
    const percent = totalBytes === null ? null : Math.min(100, byteCount(progress.percent))
    download.receivedBytes = byteCount(progress.receivedBytes)
    download.totalBytes = totalBytes
    download.percent = percent
    download.state = percent !== null && percent >= 100 ? 'verifying' : 'downloading'
  }

  function applyLocalProgress(kind: LocalModelKind, size: string | undefined, progress: LocalModelDownloadProgress): void {
    const download = downloadById(kind)
    if (!download || progress.status === 'failed') return
    const receivedBytes = byteCount(progress.downloadedBytes)
    const totalBytes = knownTotal(progress.totalBytes)
    download.state = progress.status === 'complete' ? 'verifying' : 'downloading'
    download.receivedBytes = receivedBytes
    download.totalBytes = totalBytes
    download.percent = downloadPercent(receivedBytes, totalBytes)
    download.modelId = size || download.modelId || kind
  }

  function start(options: ModelDownloadsStart): void {
    if (removals) return
    const started: Array<() => void> = []
    removals = started
    notify = options.notify ?? (() => {})
    const channel = useServiceEventStream()
    started.push(channel.onEvent('local-model:download-progress', (event) => {
      const data = (event.data ?? {}) as LocalModelDownloadProgress & { model?: unknown }
      if ((data.model === 'embedding' || data.model === 'systemOne') && data.status === 'downloading') {
        applyLocalProgress(data.model, undefined, data)
      }
    }))
    if (!options.desktop) return
    listen<VoiceProgress>('voice-model-download-progress', event => applyVoiceProgress(event.payload ?? {}))
      .then((remove: UnlistenFn) => {
        if (removals === started) started.push(remove)
        else remove()
      })
      .catch(() => {})
  }

  function stop(): void {
    removals?.splice(0).forEach(remove => remove())
    removals = null
    notify = () => {}
  }

  async function downloadVoiceModel(model: { modelId: string, name: string }): Promise<boolean> {
    const id = voiceDownloadId(model.modelId)
    if (downloadById(id)) return false
    const attempt = { cancelled: false }
    voiceAttempts.set(model.modelId, attempt)
    const download = add({ id, kind: 'voice', modelId: model.modelId, name: model.name, state: 'downloading', receivedBytes: 0, totalBytes: null, percent: 0 })
    try {
      await invoke('voice_model_download', { modelId: model.modelId })
      notify({ title: translateMessage('activity.downloads.downloaded', { name: model.name }), color: 'success' })
      return true
    } catch (error) {
      if (!attempt.cancelled) {
        notify({
          title: translateMessage('activity.downloads.notDownloaded', { name: model.name }),
          description: rejectionSentence(error, translateMessage('activity.downloads.didNotFinish')),
          color: 'error',
        })
      }
      return false
    } finally {
      if (voiceAttempts.get(model.modelId) === attempt) voiceAttempts.delete(model.modelId)
      downloads.value = downloads.value.filter(entry => entry !== download)
      finished.value.voice += 1
    }
  }

  async function cancelVoiceModel(modelId: string): Promise<void> {
    const attempt = voiceAttempts.get(modelId)
    if (attempt) attempt.cancelled = true
    removeDownload(voiceDownloadId(modelId))
    await invoke('voice_model_cancel_download', { modelId })
  }

  async function downloadLocalModel(kind: LocalModelKind, size?: string): Promise<boolean> {
    if (downloadById(kind)) return false
    const appConfig = useAppConfigStore()
    const download = add({
      id: kind, kind, modelId: size || kind, name: translateMessage(localModelNameKeys[kind]),
      state: 'downloading', receivedBytes: 0, totalBytes: null, percent: null,
    })
    const title = translateMessage(localModelTitleKeys[kind])
    try {
      const done = await appConfig.downloadLocalModel(kind, progress => applyLocalProgress(kind, size, progress), size)
      if (done) notify({ title: translateMessage('activity.downloads.downloaded', { name: title }), color: 'success' })
      else {
        notify({
          title: translateMessage('activity.downloads.notDownloaded', { name: title }),
          description: appConfig.error || translateMessage('activity.downloads.didNotFinish'),
          color: 'error',
        })
      }
      return done
    } finally {
      downloads.value = downloads.value.filter(entry => entry !== download)
      finished.value[kind] += 1
    }
  }

  function downloadEmbeddingModel(): Promise<boolean> {
    return downloadLocalModel('embedding')
  }

  return {
    downloads, finished, summary, page, start, stop, downloadVoiceModel, cancelVoiceModel, downloadEmbeddingModel,
    downloadLocalModel, voiceDownload, embeddingDownload, systemOneDownload,
  }
})
