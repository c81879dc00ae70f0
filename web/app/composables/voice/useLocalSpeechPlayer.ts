import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { invoke, isDesktopShell, listen, rejectionSentence } from '../../../shell/bridge'
import { useUserConfigStore } from '../../stores/user-config'

// Speaking through the desktop's own speech: one text at once, or an answer chunk by chunk. Every
// stop makes the calls made before it stale; their results are dropped.

export const speechStopFailed = 'Local speech playback could not be stopped.'
export const speechFailed = 'Local speech playback could not be completed.'
export const speechQueueFailed = 'Local speech playback could not be queued.'

export interface SpeechSettings {
  textToSpeechModel: string
  textToSpeechSpeed: number
}

interface SpeechQueueEvent {
  messageId?: string
  status?: string
  error?: string | null
}

/** The text as it should be said: code blocks named, link labels kept, markup gone. */
export function spokenText(text: string): string {
  return text
    .replace(/```[\s\S]*?(?:```|$)/gu, ' code block ')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/gu, '$1')
    .replace(/<[^>]+>/gu, ' ')
    .replace(/[`*_~>#|]/gu, ' ')
    .replace(/\s+/gu, ' ')
    .trim()
}

export interface SpeechPlayerOptions {
  /** Show a command's own sentence when it gives one, instead of the fixed text. */
  sentences?: boolean
}

export function useLocalSpeechPlayer(settings: () => SpeechSettings = () => useUserConfigStore().audio, options: SpeechPlayerOptions = {}) {
  const failure = (rejected: unknown, fixed: string) => (options.sentences ? rejectionSentence(rejected, fixed) : fixed)
  const activeMessageId = ref<string | null>(null)
  const error = ref<string | null>(null)
  const supported = isDesktopShell()
  let generation = 0

  async function stop(): Promise<void> {
    generation += 1
    activeMessageId.value = null
    if (!isDesktopShell()) return
    try {
      await invoke('voice_stop_speech')
    } catch (rejected) {
      error.value = failure(rejected, speechStopFailed)
    }
  }

  async function speak(text: string, messageId: string): Promise<void> {
    if (!isDesktopShell()) return
    await stop()
    const mine = generation
    const spoken = spokenText(text)
    if (!spoken) return
    activeMessageId.value = messageId
    try {
      await invoke('voice_model_select', { modelId: settings().textToSpeechModel })
      if (mine !== generation) return
      await invoke('voice_speak', { text: spoken, speed: settings().textToSpeechSpeed })
    } catch (rejected) {
      if (mine === generation) error.value = failure(rejected, speechFailed)
    } finally {
      if (mine === generation) activeMessageId.value = null
    }
  }

  // The chunk's event can come before the command's answer, so the page listens before it asks.
  function enqueueSpeech(text: string, messageId: string): Promise<void> {
    const spoken = spokenText(text)
    if (!isDesktopShell() || !spoken) return Promise.resolve()
    const mine = generation
    return new Promise<void>((resolve, reject) => {
      let settled = false
      let unlisten: (() => void) | undefined
      const settle = (failure?: string) => {
        if (settled) return
        settled = true
        unlisten?.()
        if (failure === undefined) return resolve()
        error.value = failure
        reject(new Error(failure))
      }
      listen<SpeechQueueEvent>('voice-speech-queue-event', ({ payload }) => {
        if (payload?.messageId !== messageId) return
        settle(payload.status === 'error' ? (payload.error || speechFailed) : undefined)
      }).then(async (remove) => {
        unlisten = remove
        if (settled) return remove()
        if (mine !== generation) return settle()
        try {
          await invoke('voice_enqueue_speech', { text: spoken, speed: settings().textToSpeechSpeed, messageId })
        } catch (rejected) {
          settle(failure(rejected, speechQueueFailed))
        }
      }, () => settle(speechQueueFailed))
    })
  }

  if (getCurrentScope()) onScopeDispose(() => void stop())

  return { activeMessageId, error, supported, speak, enqueueSpeech, stop }
}
