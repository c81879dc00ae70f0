import type { Ref } from 'vue'
import { sharedState } from '../utils/shared-state'

/** True while a dictation records in this window; the menu bar shows the microphone as on meanwhile. */
export function useDictationActive(): Ref<boolean> {
  return sharedState('dictation-active', () => false)
}
