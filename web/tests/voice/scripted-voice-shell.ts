import { installDesktopShell, type DesktopShell } from '../activity/desktop-shell'
import type { VoiceModelStatus } from '../../app/utils/voice/voice-models'

// The native voice side as the dialog engine meets it: one hands-free monitor per process with
// increasing ids, a speech queue whose chunks end when the test says so (or at once), one-shot
// speech, ducking, and the catalog. Commands and argument keys the dispatcher does not know are
// refused with a sentence, so a misspelt key fails the test instead of passing unnoticed.

const argumentKeys: Record<string, readonly string[]> = {
  voice_model_catalog: [],
  voice_model_select: ['modelId'],
  voice_model_download: ['modelId'],
  voice_start_auto_monitoring: ['inputDeviceName', 'languages', 'language', 'vocabulary', 'pauseMs', 'continuers'],
  voice_stop_auto_monitoring: [],
  voice_set_auto_monitoring_paused: ['paused'],
  voice_start_recording: ['inputDeviceName'],
  voice_stop_recording_and_transcribe: ['languages', 'language', 'vocabulary'],
  voice_cancel_turn: [],
  voice_set_speech_ducked: ['ducked'],
  voice_enqueue_speech: ['text', 'speed', 'messageId'],
  voice_speak: ['text', 'speed'],
  voice_stop_speech: [],
  live_show: ['expanded'],
  live_hide: [],
  live_open_main: ['path'],
  live_set_mic_on: ['on'],
}

export function catalogRows(overrides: Partial<Record<string, Partial<VoiceModelStatus>>> = {}): VoiceModelStatus[] {
  const row = (modelId: string, kind: VoiceModelStatus['kind'], language: string | null, selected: boolean): VoiceModelStatus => ({
    modelId, kind, language, name: modelId, description: '', downloaded: true, selected, downloadBytes: 1_048_576, downloadGroup: null,
    ...overrides[modelId],
  })
  return [
    row('whisper-small-multilingual', 'speech-to-text', null, true),
    row('sherpa-piper-ryan-us-medium-int8', 'text-to-speech', 'en', true),
    row('sherpa-piper-ru-medium', 'text-to-speech', 'ru', false),
    row('speech-detector', 'speech-detector', null, false),
  ]
}

export interface ScriptedVoice {
  shell: DesktopShell
  /** The running monitor's id, or null. */
  monitor(): number | null
  paused(): boolean
  ducked(): boolean
  /** Every chunk queued so far, with its message id. */
  queued: Array<{ text: string, messageId: string }>
  spoken: string[]
  state(state: string, utteranceId?: number | null, monitorId?: number): void
  partial(text: string, utteranceId: number, monitorId?: number): void
  final(text: string, utteranceId: number, options?: { language?: string, error?: string, monitorId?: number }): void
  /** Ends the oldest chunk still playing (or the one with that id). */
  finishChunk(messageId?: string): void
  playing(): string[]
  commands(): string[]
  /** The monitor stops by itself, as when the microphone is unplugged. */
  dropMonitor(): void
}

export interface ScriptOptions {
  catalog?: VoiceModelStatus[]
  /** When true, queued chunks play until `finishChunk`; otherwise each ends at once. */
  holdChunks?: boolean
  duckFails?: boolean
  monitorFails?: string
}

export function scriptedVoiceShell(options: ScriptOptions = {}): ScriptedVoice {
  let counter = 0
  let running: number | null = null
  let paused = false
  let ducked = false
  const playing: string[] = []
  const queued: ScriptedVoice['queued'] = []
  const spoken: string[] = []
  let shell!: DesktopShell

  const endChunk = (messageId: string, status: string) => {
    const index = playing.indexOf(messageId)
    if (index < 0) return
    playing.splice(index, 1)
    shell.send('voice-speech-queue-event', { messageId, status, error: null })
  }

  const stopMonitor = () => {
    if (running === null) return
    const id = running
    running = null
    shell.send('voice-auto-speech-state', { monitorId: id, utteranceId: null, state: 'stopped' })
  }

  const stopSpeech = () => {
    for (const id of [...playing]) endChunk(id, 'cancelled')
  }

  const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
    voice_model_catalog: () => options.catalog ?? catalogRows(),
    voice_model_select: () => null,
    voice_model_download: () => { throw 'The speech detector has no pinned digest in this build.' },
    voice_start_auto_monitoring: () => {
      if (options.monitorFails) throw options.monitorFails
      if (running !== null) {
        paused = false
        shell.send('voice-auto-speech-state', { monitorId: running, utteranceId: null, state: 'listening' })
        return running
      }
      counter += 1
      running = counter
      paused = false
      shell.send('voice-auto-speech-state', { monitorId: running, utteranceId: null, state: 'listening' })
      return running
    },
    voice_stop_auto_monitoring: () => { stopMonitor(); return null },
    voice_set_auto_monitoring_paused: (args) => {
      if (running === null) return null
      paused = args.paused === true
      shell.send('voice-auto-speech-state', { monitorId: running, utteranceId: null, state: paused ? 'paused' : 'listening' })
      return null
    },
    voice_start_recording: () => null,
    voice_stop_recording_and_transcribe: () => '',
    voice_cancel_turn: () => { stopMonitor(); stopSpeech(); return null },
    voice_set_speech_ducked: (args) => {
      if (options.duckFails && args.ducked === true) throw 'Ducking is not available.'
      ducked = args.ducked === true
      return null
    },
    voice_enqueue_speech: (args) => {
      const messageId = String(args.messageId)
      queued.push({ text: String(args.text), messageId })
      playing.push(messageId)
      if (!options.holdChunks) queueMicrotask(() => endChunk(messageId, 'completed'))
      return null
    },
    voice_speak: (args) => { spoken.push(String(args.text)); return null },
    voice_stop_speech: () => { stopSpeech(); return null },
    live_show: () => null,
    live_hide: () => null,
    live_open_main: () => null,
    live_set_mic_on: () => null,
  }

  const checked: Record<string, (args: Record<string, unknown>) => unknown> = {}
  for (const [command, handler] of Object.entries(handlers)) {
    checked[command] = (args) => {
      const unknown = Object.keys(args).find(key => !argumentKeys[command]!.includes(key))
      if (unknown) throw `unknown field \`${unknown}\` on command \`${command}\``
      return handler(args)
    }
  }
  shell = installDesktopShell(checked)

  const own = (monitorId?: number) => monitorId ?? running ?? counter
  return {
    shell,
    monitor: () => running,
    paused: () => paused,
    ducked: () => ducked,
    queued,
    spoken,
    state: (state, utteranceId = null, monitorId) => shell.send('voice-auto-speech-state', { monitorId: own(monitorId), utteranceId, state }),
    partial: (text, utteranceId, monitorId) => shell.send('voice-auto-transcript', { monitorId: own(monitorId), utteranceId, text, isFinal: false, error: null }),
    final: (text, utteranceId, extra = {}) => {
      const monitorId = own(extra.monitorId)
      shell.send('voice-auto-transcript', {
        monitorId, utteranceId, text, isFinal: true, error: extra.error ?? null, ...(extra.language ? { language: extra.language } : {}),
      })
      // After a final transcript the monitor hears nothing until it is resumed.
      if (monitorId === running) paused = true
    },
    finishChunk: (messageId) => {
      const id = messageId ?? playing[0]
      if (id) endChunk(id, 'completed')
    },
    playing: () => [...playing],
    commands: () => shell.calls.map(call => call.command),
    dropMonitor: stopMonitor,
  }
}
