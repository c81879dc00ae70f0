import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { useAudioSettings } from '../../app/composables/settings/useAudioSettings'
import { useModelDownloadsStore } from '../../app/stores/model-downloads'
import { useUserConfigStore } from '../../app/stores/user-config'
import type { VoiceModelStatus } from '../../app/utils/voice/voice-models'
import { fixedLanguage, microphoneItems, runsOnText, sampleSentence } from '../../app/utils/voice/voice-settings'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from '../activity/desktop-shell'

const row = (modelId: string, kind: VoiceModelStatus['kind'], language: string | null, extra: Partial<VoiceModelStatus> = {}): VoiceModelStatus => ({
  modelId, kind, language, name: modelId, description: `${modelId} described`, downloaded: true, selected: false, downloadBytes: 52_428_800, downloadGroup: null, ...extra,
})

const catalog = (): VoiceModelStatus[] => [
  row('whisper-tiny-en', 'speech-to-text', 'en'),
  row('whisper-tiny-multilingual', 'speech-to-text', null, { downloaded: false }),
  row('whisper-small-en', 'speech-to-text', 'en', { downloaded: false }),
  row('whisper-small-multilingual', 'speech-to-text', null),
  row('sherpa-piper-ryan-us-medium-int8', 'text-to-speech', 'en'),
  row('sherpa-piper-ru-medium', 'text-to-speech', 'ru'),
  row('kokoro-pt-dora', 'text-to-speech', 'pt-br', { downloaded: false, downloadGroup: 'kokoro-voices' }),
  row('kokoro-hi-alpha', 'text-to-speech', 'hi', { downloaded: false, downloadGroup: 'kokoro-voices' }),
  row('speech-detector', 'speech-detector', null, { downloaded: false }),
]

let shell: DesktopShell
let scope: ReturnType<typeof effectScope>

function page(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  shell = installDesktopShell({
    voice_model_catalog: () => catalog(),
    voice_model_select: () => null,
    voice_speak: () => null,
    voice_input_devices: () => [{ name: 'Built-in', isDefault: true }],
    voice_recognition_device: () => ({ backend: 'CPU', graphicsProcessor: null, loadedOn: 'cpu', gpuFailed: false }),
    voice_start_recording: () => null,
    voice_stop_recording_and_transcribe: () => '',
    voice_model_cancel_download: () => null,
    voice_model_download: () => new Promise(() => {}),
    ...handlers,
  })
  scope = effectScope()
  return scope.run(() => useAudioSettings())!
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  scope?.stop()
  removeDesktopShell()
  window.localStorage.clear()
})

describe('the voice choices', () => {
  it('replaces a saved language without a voice once: by the saved voice, else the first voice, else English', async () => {
    const voices = catalog()
    expect(fixedLanguage(voices, 'ja', 'sherpa-piper-ru-medium')).toBe('ru')
    expect(fixedLanguage(voices, 'ja', 'gone')).toBe('en')
    expect(fixedLanguage([], 'ja', 'gone')).toBe('en')
    expect(fixedLanguage(voices, 'ru', 'sherpa-piper-ryan-us-medium-int8')).toBe('ru')

    const settings = page()
    useUserConfigStore().updateAudioConfig({ language: 'ja', textToSpeechModel: 'sherpa-piper-ru-medium' })
    await settings.loadCatalog()
    expect(useUserConfigStore().audio.language).toBe('ru')
    useUserConfigStore().updateAudioConfig({ language: 'ja' })
    await settings.loadCatalog()
    expect(useUserConfigStore().audio.language).toBe('ja')
  })

  it('saves a Russian voice with its language and stops following the app language', async () => {
    const settings = page()
    await settings.loadCatalog()
    expect(await settings.select(settings.rows.value.find(entry => entry.modelId === 'sherpa-piper-ru-medium')!)).toBe(true)
    const { audio } = useUserConfigStore()
    expect([audio.textToSpeechModel, audio.language, audio.followAppLanguage]).toEqual(['sherpa-piper-ru-medium', 'ru', false])
    expect(settings.rows.value.find(entry => entry.modelId === 'sherpa-piper-ru-medium')!.selected).toBe(true)
  })

  it('saves nothing when the selection fails, and shows its sentence', async () => {
    const settings = page({ voice_model_select: () => { throw 'The model files are damaged.' } })
    await settings.loadCatalog()
    const before = { ...useUserConfigStore().audio }
    expect(await settings.select(settings.rows.value.find(entry => entry.modelId === 'sherpa-piper-ru-medium')!)).toBe(false)
    expect(useUserConfigStore().audio).toEqual(before)
    expect(settings.errorText.value).toBe('The model files are damaged.')
  })

  it('plays the English sample for a Portuguese or Hindi voice, and each listed language its own', () => {
    expect(sampleSentence('pt-br')).toBe('Hello. This is how I sound when I read your answers.')
    expect(sampleSentence('hi')).toBe('Hello. This is how I sound when I read your answers.')
    expect(sampleSentence('ru_RU')).toBe('Привет. Так звучит мой голос, когда я читаю ваши ответы.')
    expect(sampleSentence('DE')).toBe('Hallo. So klinge ich, wenn ich Ihre Antworten vorlese.')
  })

  it('selects a voice before saying its sample at the chosen speed', async () => {
    const settings = page()
    useUserConfigStore().updateAudioConfig({ textToSpeechSpeed: 1.3 })
    await settings.loadCatalog()
    await settings.useAndHear(settings.rows.value.find(entry => entry.modelId === 'sherpa-piper-ru-medium')!)
    expect(shell.calls.map(call => call.command).filter(command => command !== 'voice_model_catalog')).toEqual(['voice_model_select', 'voice_speak'])
    expect(shell.callsOf('voice_speak')).toEqual([{ text: 'Привет. Так звучит мой голос, когда я читаю ваши ответы.', speed: 1.3 }])
    expect(settings.playingId.value).toBe('')
  })

  it('shows the shared Kokoro download on every Kokoro card and cancels it from any of them', async () => {
    const settings = page()
    await settings.loadCatalog()
    const [portuguese, hindi] = ['kokoro-pt-dora', 'kokoro-hi-alpha'].map(id => settings.rows.value.find(entry => entry.modelId === id)!)
    void settings.download(portuguese!)
    await nextTick()
    expect(settings.runningDownload(hindi!)).toEqual({ modelId: 'kokoro-pt-dora', percent: 0, state: 'downloading' })
    await settings.cancel(hindi!)
    expect(shell.callsOf('voice_model_cancel_download')).toEqual([{ modelId: 'kokoro-pt-dora' }])
    expect(useModelDownloadsStore().voiceDownload('kokoro-pt-dora')).toBeUndefined()
  })
})

describe('the recognition model chooser', () => {
  it('selects a downloaded size at once and only offers a missing one', async () => {
    const settings = page()
    await settings.loadCatalog()
    settings.moveRecognition(0, true)
    await nextTick()
    expect(shell.callsOf('voice_model_select')).toEqual([{ modelId: 'whisper-tiny-en' }])
    await nextTick()
    settings.moveRecognition(2, true)
    expect(settings.target.value?.row.modelId).toBe('whisper-small-en')
    expect(shell.callsOf('voice_model_select')).toHaveLength(1)
  })

  it('takes the multilingual model of each size when the language is not English, even with the flag on', async () => {
    const settings = page()
    useUserConfigStore().updateAudioConfig({ language: 'ru' })
    await settings.loadCatalog()
    settings.moveRecognition(2, true)
    expect(settings.target.value?.row.modelId).toBe('whisper-small-multilingual')
  })

  it.each([
    [{ backend: 'CPU', graphicsProcessor: null, loadedOn: 'cpu', gpuFailed: false }, 'CPU · this build has no graphics processor support', false],
    [{ backend: 'Vulkan', graphicsProcessor: null, loadedOn: null, gpuFailed: false }, 'CPU · no graphics processor found for Vulkan', false],
    [{ backend: 'Vulkan', graphicsProcessor: '', loadedOn: 'cpu', gpuFailed: true }, 'CPU · the model did not load on Graphics processor · Vulkan', false],
    [{ backend: 'Vulkan', graphicsProcessor: 'Radeon', loadedOn: 'gpu', gpuFailed: false }, 'Radeon · Vulkan · in use', true],
    [{ backend: 'Vulkan', graphicsProcessor: 'Radeon', loadedOn: null, gpuFailed: false }, 'Radeon · Vulkan · from the next model load', true],
  ])('says where recognition runs for %o', (device, text, onGpu) => {
    const texts: Record<string, string> = {
      noBackend: 'CPU · this build has no graphics processor support', noGpu: 'CPU · no graphics processor found for {backend}',
      failed: 'CPU · the model did not load on {graphics}', inUse: '{graphics} · in use', nextLoad: '{graphics} · from the next model load', defaultGpu: 'Graphics processor',
    }
    const fill = (key: string, values: Record<string, string> = {}) => texts[key]!.replace(/\{(\w+)\}/gu, (_, name: string) => values[name]!)
    expect(runsOnText(device, fill)).toEqual({ text, onGpu })
  })
})

describe('the microphone', () => {
  it('keeps an unplugged saved microphone selected, marked unavailable', () => {
    const label = (key: string, name?: string) => ({ systemDefault: 'System default', systemDefaultNamed: `${name} (system default)`, unavailable: `${name} (unavailable)` })[key]!
    expect(microphoneItems([{ name: 'Built-in', isDefault: true }, { name: 'Headset', isDefault: false }], 'USB mic', label)).toEqual([
      { value: '', label: 'System default' },
      { value: 'USB mic', label: 'USB mic (unavailable)' },
      { value: 'Built-in', label: 'Built-in (system default)' },
      { value: 'Headset', label: 'Headset' },
    ])
  })

  it.each([
    ['hears nothing', () => '[BLANK_AUDIO]', 'Nothing was heard. Check the microphone and speak closer.', true],
    ['hears a sentence', () => 'Testing one two.', 'Heard: “Testing one two.”', false],
    ['cannot transcribe', () => { throw 'The recording was too short.' }, 'The recording was too short.', true],
  ])('shows what a test that %s heard', async (_name, transcribe, result, failed) => {
    const settings = page({ voice_stop_recording_and_transcribe: transcribe })
    useUserConfigStore().updateAudioConfig({ microphoneInputDevice: 'USB mic', language: 'ru' })
    await settings.toggleMicrophoneTest()
    expect(settings.testState.value).toBe('recording')
    await settings.toggleMicrophoneTest()
    expect(settings.testState.value).toBe('idle')
    expect([settings.testResult.value, settings.testFailed.value]).toEqual([result, failed])
    expect(shell.callsOf('voice_start_recording')).toEqual([{ inputDeviceName: 'USB mic' }])
    expect(shell.callsOf('voice_stop_recording_and_transcribe')).toEqual([{ languages: ['en', 'ru'], language: 'ru' }])
  })
})
