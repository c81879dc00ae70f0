import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { watch } from 'vue'
import { useModelDownloadsStore, type DownloadNotice } from '../../app/stores/model-downloads'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from './desktop-shell'

let notices: DownloadNotice[]
const settle = async () => {
  for (let turn = 0; turn < 10; turn++) await Promise.resolve()
}

function started(desktop: boolean) {
  const store = useModelDownloadsStore()
  store.start({ desktop, notify: notice => void notices.push(notice) })
  return store
}

describe('voice model downloads in the desktop shell', () => {
  let shell: DesktopShell
  let finish: (outcome: { error?: string }) => void

  beforeEach(() => {
    openWindow([{ id: '00000000-0000-4000-8000-000000000001', name: 'Local service', kind: 'local', endpoint: 'http://127.0.0.1:9/api/v1' }])
    notices = []
    shell = installDesktopShell({
      voice_model_download: () => new Promise((resolve, reject) => {
        finish = ({ error }) => (error ? reject(error) : resolve(null))
      }),
      voice_model_cancel_download: () => {
        finish({ error: 'The local voice model download was cancelled.' })
        return null
      },
    })
  })
  afterEach(() => {
    useModelDownloadsStore().stop()
    stopServiceEventStream()
    removeDesktopShell()
    closeWindow()
  })

  const progress = (modelId: string, receivedBytes: number, totalBytes: number, percent: number) =>
    shell.send('voice-model-download-progress', { modelId, receivedBytes, totalBytes, percent })

  it('follows the progress, checks at 100 %, and ends with a notice and a raised counter', async () => {
    const store = started(true)
    await settle()
    const download = store.downloadVoiceModel({ modelId: 'whisper-small', name: 'Whisper small' })
    expect(store.voiceDownload('whisper-small')).toMatchObject({ state: 'downloading', percent: 0 })
    expect(shell.callsOf('voice_model_download')).toEqual([{ modelId: 'whisper-small' }])
    progress('whisper-small', 50, 200, 25)
    expect(store.voiceDownload('whisper-small')).toMatchObject({ state: 'downloading', receivedBytes: 50, totalBytes: 200, percent: 25 })
    expect(store.summary).toBe('Downloading Whisper small 25%')
    progress('whisper-small', 200, 200, 100)
    expect(store.voiceDownload('whisper-small')).toMatchObject({ state: 'verifying', percent: 100 })
    expect(store.summary).toBe('Checking Whisper small 100%')
    expect(store.page).toBe('/settings/voice')
    finish({})
    expect(await download).toBe(true)
    expect(store.downloads).toEqual([])
    expect(store.finished.voice).toBe(1)
    expect(notices).toEqual([{ title: 'Whisper small downloaded', color: 'success' }])
  })

  it('knows no percent while the total is zero', async () => {
    const store = started(true)
    await settle()
    void store.downloadVoiceModel({ modelId: 'm', name: 'M' })
    progress('m', 10, 0, 100)
    expect(store.voiceDownload('m')).toMatchObject({ state: 'downloading', percent: null, totalBytes: null, receivedBytes: 10 })
    finish({})
  })

  it('refuses a second download of the same model while one runs', async () => {
    const store = started(true)
    const first = store.downloadVoiceModel({ modelId: 'm', name: 'M' })
    expect(await store.downloadVoiceModel({ modelId: 'm', name: 'M' })).toBe(false)
    expect(shell.callsOf('voice_model_download')).toHaveLength(1)
    finish({})
    await first
  })

  it('shows the native sentence when a download fails', async () => {
    const store = started(true)
    const download = store.downloadVoiceModel({ modelId: 'm', name: 'Piper Ryan' })
    finish({ error: 'The model file did not match its checksum.' })
    expect(await download).toBe(false)
    expect(notices).toEqual([{ title: 'Piper Ryan was not downloaded', description: 'The model file did not match its checksum.', color: 'error' }])
    expect(store.finished.voice).toBe(1)
  })

  it('shows nothing for a download the user cancelled, and takes no more progress for it', async () => {
    const store = started(true)
    await settle()
    const download = store.downloadVoiceModel({ modelId: 'm', name: 'M' })
    await store.cancelVoiceModel('m')
    progress('m', 50, 100, 50)
    expect(await download).toBe(false)
    expect(store.downloads).toEqual([])
    expect(notices).toEqual([])
    expect(shell.callsOf('voice_model_cancel_download')).toEqual([{ modelId: 'm' }])
    expect(store.finished.voice).toBe(1)
  })

  it('listens to no native progress in a browser', async () => {
    started(false)
    await settle()
    expect(shell.listened()).toEqual([])
  })
})

describe('downloads of the service’s local models', () => {
  const service = useReferenceService()

  beforeEach(async () => {
    openWindow([localProfile(service)])
    notices = []
    await signInActive(service)
  })
  afterEach(() => {
    useModelDownloadsStore().stop()
    stopServiceEventStream()
    closeWindow()
  })

  it('follow the service’s progress to the end and raise the counter', async () => {
    const store = started(false)
    const seen: Array<{ state: string, percent: number | null, modelId: string }> = []
    const stop = watch(() => store.systemOneDownload, (download) => {
      if (download) seen.push({ state: download.state, percent: download.percent, modelId: download.modelId })
    }, { deep: true })
    expect(await store.downloadLocalModel('systemOne', 'small')).toBe(true)
    stop()
    expect(seen.length).toBeGreaterThan(0)
    expect(seen.every(entry => entry.modelId === 'small')).toBe(true)
    expect(seen.some(entry => entry.state === 'downloading' && entry.percent === null)).toBe(true)
    expect(seen.some(entry => entry.percent !== null && entry.percent > 0 && entry.percent < 100)).toBe(true)
    expect(store.downloads).toEqual([])
    expect(store.finished.systemOne).toBe(1)
    expect(notices).toEqual([{ title: 'Understanding model downloaded', color: 'success' }])
  })

  it('show the store’s failure text when a download fails', async () => {
    await service.fixture('fail', { status: 500, method: 'POST', path: '/api/v1/config/local-models/embedding/download', body: { error: 'Disk full' } })
    const store = started(false)
    expect(await store.downloadEmbeddingModel()).toBe(false)
    expect(notices).toEqual([{ title: 'Embedding model was not downloaded', description: 'Unable to download the local embedding model', color: 'error' }])
    expect(store.finished.embedding).toBe(1)
  })

  it('refuse a second download of the same model while one runs', async () => {
    const store = started(false)
    const first = store.downloadLocalModel('embedding')
    expect(store.page).toBe('/settings/knowledge')
    expect(store.summary).toBe('Downloading the embedding model')
    expect(await store.downloadLocalModel('embedding')).toBe(false)
    expect(await first).toBe(true)
  })
})
