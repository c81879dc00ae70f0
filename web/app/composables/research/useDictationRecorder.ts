import { onBeforeUnmount, ref, toValue, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '../../../i18n/translate'
import { invoke } from '../../../shell/bridge'
import { useUserConfigStore } from '../../stores/user-config'
import { cleanTranscript, recognitionLanguages } from '../../utils/voice/transcript-text'
import { speechVocabulary } from '../../utils/voice/speech-vocabulary'

// Push a button, speak, push again: the words become text for the composer.

export type DictationState = 'idle' | 'recording' | 'transcribing'

export interface DictationRecorderOptions {
  enabled: MaybeRefOrGetter<boolean>
  onText: (text: string) => void
}

function failureText(error: unknown, fallbackKey: string): string {
  if (typeof error === 'string' && error) return error
  if (error instanceof Error && error.message) return error.message
  return translateMessage(fallbackKey)
}

export function useDictationRecorder(options: DictationRecorderOptions) {
  const state = ref<DictationState>('idle')
  const error = ref<string | null>(null)
  const userConfig = useUserConfigStore()
  let vocabulary: Promise<string> = Promise.resolve('')

  async function start(): Promise<void> {
    if (!toValue(options.enabled) || state.value !== 'idle') return
    error.value = null
    try {
      await invoke('voice_start_recording', { inputDeviceName: userConfig.audio.microphoneInputDevice || null })
    } catch (failure) {
      error.value = failureText(failure, 'home.dictation.startFailed')
      return
    }
    state.value = 'recording'
    // Built while the user speaks; a failure leaves the recognition without hints.
    vocabulary = speechVocabulary()().catch(() => '')
  }

  async function stop(): Promise<void> {
    if (state.value !== 'recording') return
    state.value = 'transcribing'
    try {
      const { languages, language } = recognitionLanguages(userConfig.audio.language)
      const text = await invoke<string>('voice_stop_recording_and_transcribe', { languages, language, vocabulary: await vocabulary })
      const cleaned = cleanTranscript(typeof text === 'string' ? text : '')
      if (cleaned) options.onText(cleaned)
    } catch (failure) {
      error.value = failureText(failure, 'home.dictation.transcribeFailed')
    } finally {
      state.value = 'idle'
    }
  }

  function toggle(): Promise<void> {
    return state.value === 'recording' ? stop() : start()
  }

  onBeforeUnmount(() => {
    if (state.value === 'recording') void invoke('voice_cancel_turn').catch(() => {})
  })

  return { state, error, toggle, start, stop }
}
