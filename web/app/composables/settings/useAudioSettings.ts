import { computed, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import { translateMessage } from '../../../i18n/translate'
import { invoke, isDesktopShell, rejectionSentence } from '../../../shell/bridge'
import { useAppLanguageStore } from '../../stores/app-language'
import { useModelDownloadsStore } from '../../stores/model-downloads'
import { useUserConfigStore } from '../../stores/user-config'
import { recognitionLanguages, cleanTranscript } from '../../utils/voice/transcript-text'
import { speechDetectorId, type VoiceModelStatus } from '../../utils/voice/voice-models'
import {
  fixedLanguage, recognitionRows, recognitionSizes, recognitionTarget, sampleSentence, voiceLanguages, withSelection,
  type RecognitionDevice, type VoiceInputDevice,
} from '../../utils/voice/voice-settings'

// The state and actions of the "Voice and sounds" page: the catalog with its choices, downloads,
// the recognition model chooser, the microphone and its test. Every failure of a native call but
// the test's own goes to one error line; a failed selection saves nothing.

export type MicrophoneTest = 'idle' | 'recording' | 'transcribing'

export function useAudioSettings() {
  const userConfig = useUserConfigStore()
  const downloads = useModelDownloadsStore()
  const appLanguage = useAppLanguageStore()
  const desktop = isDesktopShell()

  const loadedRows = ref<VoiceModelStatus[]>([])
  const devices = ref<VoiceInputDevice[]>([])
  const recognitionDevice = ref<RecognitionDevice | null>(null)
  const errorText = ref('')
  const playingId = ref('')
  const sizeIndex = ref(2)
  const englishOnly = ref(false)
  const testState = ref<MicrophoneTest>('idle')
  const testResult = ref('')
  const testFailed = ref(false)
  let languageFixed = false

  const audio = computed(() => userConfig.audio)
  const rows = computed(() => withSelection(loadedRows.value, audio.value.speechToTextModel, audio.value.textToSpeechModel))
  const languages = computed(() => voiceLanguages(rows.value))
  const voices = computed(() => rows.value.filter(row => row.kind === 'text-to-speech' && row.language === audio.value.language))
  const recognition = computed(() => recognitionRows(rows.value))
  const selectedRecognition = computed(() => recognition.value.find(entry => entry.row.selected))
  const target = computed(() => recognitionTarget(recognition.value, sizeIndex.value, englishOnly.value, audio.value.language))
  const detector = computed(() => rows.value.find(row => row.modelId === speechDetectorId))

  function showFailure(failure: unknown, fallback = ''): void {
    errorText.value = rejectionSentence(failure, fallback)
  }

  async function loadCatalog(): Promise<void> {
    try {
      loadedRows.value = await invoke<VoiceModelStatus[]>('voice_model_catalog')
    } catch (failure) {
      showFailure(failure)
      return
    }
    if (languageFixed) return
    languageFixed = true
    const language = fixedLanguage(loadedRows.value, audio.value.language, audio.value.textToSpeechModel)
    if (language !== audio.value.language) userConfig.updateAudioConfig({ language })
  }

  async function loadAll(): Promise<void> {
    const results = await Promise.allSettled([
      loadCatalog(),
      invoke<VoiceInputDevice[]>('voice_input_devices').then((list) => { devices.value = Array.isArray(list) ? list : [] }),
      invoke<RecognitionDevice>('voice_recognition_device').then((device) => { recognitionDevice.value = device ?? null }),
    ])
    const failed = results.find((result): result is PromiseRejectedResult => result.status === 'rejected')
    if (failed) showFailure(failed.reason)
  }

  async function select(row: VoiceModelStatus): Promise<boolean> {
    errorText.value = ''
    try {
      await invoke('voice_model_select', { modelId: row.modelId })
    } catch (failure) {
      showFailure(failure)
      return false
    }
    if (row.kind === 'speech-to-text') {
      userConfig.updateAudioConfig({ speechToTextModel: row.modelId })
    } else {
      const language = row.language ?? audio.value.language
      userConfig.updateAudioConfig({
        textToSpeechModel: row.modelId, language, ...(language !== audio.value.language ? { followAppLanguage: false } : {}),
      })
    }
    await loadCatalog()
    return true
  }

  async function useAndHear(row: VoiceModelStatus): Promise<void> {
    if (!row.downloaded || playingId.value) return
    if (!row.selected && !(await select(row))) return
    playingId.value = row.modelId
    try {
      await invoke('voice_speak', { text: sampleSentence(row.language), speed: audio.value.textToSpeechSpeed })
    } catch (failure) {
      showFailure(failure)
    } finally {
      playingId.value = ''
    }
  }

  /** The download that covers the row (its own, or its group's), when one runs. */
  function runningDownload(row: VoiceModelStatus) {
    const own = downloads.voiceDownload(row.modelId)
    if (own) return { modelId: row.modelId, percent: own.percent ?? 0, state: own.state }
    if (!row.downloadGroup) return null
    for (const other of rows.value) {
      if (other.downloadGroup !== row.downloadGroup) continue
      const running = downloads.voiceDownload(other.modelId)
      if (running) return { modelId: other.modelId, percent: running.percent ?? 0, state: running.state }
    }
    return null
  }

  function download(row: VoiceModelStatus): Promise<boolean> {
    errorText.value = ''
    return downloads.downloadVoiceModel(row)
  }

  async function cancel(row: VoiceModelStatus): Promise<void> {
    try {
      await downloads.cancelVoiceModel(runningDownload(row)?.modelId ?? row.modelId)
    } catch (failure) {
      showFailure(failure)
    }
  }

  async function downloadTarget(): Promise<void> {
    const wanted = target.value
    if (!wanted) return
    if (!(await download(wanted.row))) return
    if (target.value?.row.modelId !== wanted.row.modelId) return
    await loadCatalog()
    const now = target.value
    if (now?.row.downloaded && !now.row.selected) await select(now.row)
  }

  function followSelectedRecognition(): void {
    const chosen = selectedRecognition.value
    if (!chosen) return
    sizeIndex.value = recognitionSizes.indexOf(chosen.size)
    englishOnly.value = chosen.englishOnly
  }

  function moveRecognition(index: number, onlyEnglish = englishOnly.value): void {
    sizeIndex.value = index
    englishOnly.value = onlyEnglish
    const wanted = target.value
    if (wanted?.row.downloaded && !wanted.row.selected) void select(wanted.row)
  }

  function setFollowAppLanguage(on: boolean): void {
    userConfig.updateAudioConfig(on ? { followAppLanguage: true, language: appLanguage.effective } : { followAppLanguage: false })
  }

  function chooseLanguage(language: string): void {
    userConfig.updateAudioConfig({ language, followAppLanguage: false })
  }

  async function toggleMicrophoneTest(): Promise<void> {
    if (testState.value === 'transcribing') return
    if (testState.value === 'idle') {
      testResult.value = ''
      testFailed.value = false
      try {
        await invoke('voice_start_recording', { inputDeviceName: audio.value.microphoneInputDevice || null })
        testState.value = 'recording'
      } catch (failure) {
        testResult.value = rejectionSentence(failure, translateMessage('voice.settings.micFailed'))
        testFailed.value = true
      }
      return
    }
    testState.value = 'transcribing'
    try {
      const { languages: candidates, language } = recognitionLanguages(audio.value.language)
      const text = cleanTranscript(await invoke<string>('voice_stop_recording_and_transcribe', { languages: candidates, language }))
      testResult.value = text ? translateMessage('voice.settings.heard', { text }) : translateMessage('voice.settings.nothingHeard')
      testFailed.value = !text
    } catch (failure) {
      testResult.value = rejectionSentence(failure, translateMessage('voice.settings.transcribeFailed'))
      testFailed.value = true
    } finally {
      testState.value = 'idle'
    }
  }

  if (desktop) {
    onMounted(() => void loadAll())
    watch(() => downloads.finished.voice, () => void loadCatalog())
    watch(selectedRecognition, followSelectedRecognition, { immediate: true })
    onBeforeUnmount(() => {
      if (testState.value === 'recording') invoke('voice_cancel_turn').catch(() => {})
    })
  }

  return {
    desktop, rows, languages, voices, recognition, selectedRecognition, target, detector, devices, recognitionDevice,
    errorText, playingId, sizeIndex, englishOnly, testState, testResult, testFailed,
    loadCatalog, select, useAndHear, runningDownload, download, cancel, downloadTarget, moveRecognition,
    setFollowAppLanguage, chooseLanguage, toggleMicrophoneTest,
  }
}
