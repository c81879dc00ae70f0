import { getCurrentScope, onScopeDispose, ref, toValue, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '../../../i18n/translate'
import { invoke } from '../../../shell/bridge'
import { useUserConfigStore } from '../../stores/user-config'
import { speechVocabulary } from '../../utils/voice/speech-vocabulary'
import { cleanTranscript, recognitionLanguages } from '../../utils/voice/transcript-text'

// Push-to-talk dictation into the composer: record, then turn what was said into text.

export type DictationState = 'idle' | 'recording' | 'transcribing'

export interface DictationOptions {
  enabled: MaybeRefOrGetter<boolean>
  onText: (text: string) => void
  vocabulary?: () => Promise<string>
}

// The native side's sentence when it gave one, else ours in the interface language.
function failureText(error: unknown, fallbackKey: string): string {
  if (typeof error === 'string' && error) return error
  if (error instanceof Error && error.message) return error.message
  return translateMessage(fallbackKey)
}

export function useDictationRecorder(options: DictationOptions) {
  const userConfig = useUserConfigStore()
  const state = ref<DictationState>('idle')
  const error = ref('')
  const vocabularyOf = options.vocabulary ?? speechVocabulary()
  let vocabulary: Promise<string> = Promise.resolve('')

  async function start(): Promise<void> {
    if (!toValue(options.enabled) || state.value !== 'idle') return
    error.value = ''
    try {
      await invoke('voice_start_recording', { inputDeviceName: userConfig.audio.microphoneInputDevice || null })
      state.value = 'recording'
      vocabulary = vocabularyOf().catch(() => '')
    } catch (failure) {
      error.value = failureText(failure, 'home.dictation.startFailed')
    }
  }

  async function stop(): Promise<void> {
    if (state.value !== 'recording') return
    state.value = 'transcribing'
    try {
      const { languages, language } = recognitionLanguages(userConfig.audio.language)
      const text = cleanTranscript(await invoke<string>('voice_stop_recording_and_transcribe', { languages, language, vocabulary: await vocabulary }))
      if (text) options.onText(text)
    } catch (failure) {
      error.value = failureText(failure, 'home.dictation.transcribeFailed')
    } finally {
      state.value = 'idle'
    }
  }

  function toggle(): Promise<void> {
    return state.value === 'recording' ? stop() : start()
  }

  if (getCurrentScope()) {
    onScopeDispose(() => {
      if (state.value === 'recording') invoke('voice_cancel_turn').catch(() => {})
      state.value = 'idle'
    })
  }

  return { state, error, toggle, start, stop }
}
