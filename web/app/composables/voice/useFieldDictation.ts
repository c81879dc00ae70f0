import { computed, onBeforeUnmount, watch, type Ref } from 'vue'
import { isDesktopShell } from '../../../shell/bridge'
import { useUserConfigStore } from '../../stores/user-config'
import { useDictationActive } from '../useDictationActive'
import { appendDictation } from '../../utils/voice/voice-session-records'
import { useDictationRecorder } from './useDictationRecorder'

/**
 * Dictation into one text field, in the desktop with voice on: what is heard is added to the field,
 * and the menu bar shows the microphone as on while it records.
 */
export function useFieldDictation(text: Ref<string>) {
  const userConfig = useUserConfigStore()
  const voiceEnabled = computed(() => isDesktopShell() && userConfig.audio.enabled)
  const dictation = useDictationRecorder({
    enabled: voiceEnabled,
    onText: (heard) => { text.value = appendDictation(text.value, heard) },
  })
  const dictationActive = useDictationActive()
  watch(dictation.state, (state) => { dictationActive.value = state === 'recording' })
  onBeforeUnmount(() => {
    if (dictation.state.value === 'recording') dictationActive.value = false
  })
  return { voiceEnabled, dictation }
}
