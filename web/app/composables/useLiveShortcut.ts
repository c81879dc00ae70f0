import { effectScope, watch, type Ref } from 'vue'
import { translateMessage } from '../../i18n/translate'
import { invoke } from '../../shell/bridge'
import { useUserConfigStore } from '../stores/user-config'
import { sharedState } from '../utils/shared-state'
import { useDictationActive } from './useDictationActive'

/** Why the push-to-talk shortcut could not be set, or the empty text; the voice settings page shows it. */
export function useLiveShortcutError(): Ref<string> {
  return sharedState('live-shortcut-error', () => '')
}

/** The accelerator to register: the chosen shortcut while voice is on, else none (the empty text). */
export function liveShortcutAccelerator(audio: { enabled: boolean, liveShortcut: string }): string {
  return audio.enabled && audio.liveShortcut !== 'off' ? audio.liveShortcut : ''
}

/**
 * Keeps the native push-to-talk shortcut and the menu bar's microphone state in step with this
 * window (desktop shell only); answers the function that stops it.
 */
export function startLiveDesktopWatcher(): () => void {
  const userConfig = useUserConfigStore()
  const shortcutError = useLiveShortcutError()
  const dictationActive = useDictationActive()
  const scope = effectScope(true)
  let latestRequest = 0

  async function setShortcut(accelerator: string): Promise<void> {
    const request = ++latestRequest
    try {
      await invoke('live_set_shortcut', { accelerator })
      if (request === latestRequest) shortcutError.value = ''
    } catch (error) {
      if (request === latestRequest) shortcutError.value = typeof error === 'string' ? error : translateMessage('msg.theShortcutCouldNotBeSet')
    }
  }

  scope.run(() => {
    watch(
      () => (userConfig.isLoaded ? liveShortcutAccelerator(userConfig.audio) : null),
      (accelerator) => {
        if (accelerator !== null) void setShortcut(accelerator)
      },
      { immediate: true },
    )
    watch(dictationActive, (on) => {
      invoke('live_set_mic_on', { on }).catch(() => {})
    })
  })
  return () => scope.stop()
}
