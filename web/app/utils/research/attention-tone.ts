// The short tone that marks a newly shown error: a triangle wave at 740 Hz that swells in 20 ms
// and fades out by 480 ms. All tones share one audio context; while the page may not play sound
// yet, tones are counted and played 0.6 s apart after the user's first pointer or key press.

export const attentionToneFrequencyHz = 740
export const attentionTonePeakGain = 0.5
export const attentionToneFloorGain = 0.0001
export const attentionToneRiseS = 0.02
export const attentionToneFadeEndS = 0.45
export const attentionToneStopS = 0.48
export const queuedToneSpacingS = 0.6

/** Schedules one tone on `context` starting at `start` (seconds of the context's clock). */
export function scheduleAttentionTone(context: BaseAudioContext, start: number): void {
  const oscillator = context.createOscillator()
  const gain = context.createGain()
  oscillator.type = 'triangle'
  oscillator.frequency.setValueAtTime(attentionToneFrequencyHz, start)
  gain.gain.setValueAtTime(attentionToneFloorGain, start)
  gain.gain.linearRampToValueAtTime(attentionTonePeakGain, start + attentionToneRiseS)
  gain.gain.exponentialRampToValueAtTime(attentionToneFloorGain, start + attentionToneFadeEndS)
  oscillator.connect(gain)
  gain.connect(context.destination)
  oscillator.start(start)
  oscillator.stop(start + attentionToneStopS)
}

interface ToneWindow {
  AudioContext?: typeof AudioContext
  webkitAudioContext?: typeof AudioContext
  addEventListener: Window['addEventListener']
  removeEventListener: Window['removeEventListener']
}

export interface AttentionTonePlayer {
  play(): void
  /** Resumes the audio and plays the tones counted while it could not play. */
  flush(): void
  /** The shared audio context, created on first use; undefined where the page has none. */
  audioContext(): AudioContext | undefined
}

export function createAttentionTonePlayer(target: ToneWindow): AttentionTonePlayer {
  let context: AudioContext | undefined
  let counted = 0
  let waiting = false

  function audioContext(): AudioContext | undefined {
    if (context) return context
    const Context = target.AudioContext ?? target.webkitAudioContext
    if (!Context) return undefined
    try {
      context = new Context()
    } catch {
      return undefined
    }
    return context
  }

  function playCounted(): void {
    const shared = audioContext()
    if (!shared || shared.state !== 'running' || counted === 0) return
    const first = shared.currentTime
    for (let index = 0; index < counted; index += 1) scheduleAttentionTone(shared, first + index * queuedToneSpacingS)
    counted = 0
  }

  function onFirstGesture(): void {
    target.removeEventListener('pointerdown', onFirstGesture, true)
    target.removeEventListener('keydown', onFirstGesture, true)
    waiting = false
    const shared = audioContext()
    if (!shared) return
    shared.resume().then(playCounted, () => {})
  }

  function waitForGesture(): void {
    if (waiting) return
    waiting = true
    target.addEventListener('pointerdown', onFirstGesture, true)
    target.addEventListener('keydown', onFirstGesture, true)
  }

  return {
    audioContext,
    flush() {
      const shared = audioContext()
      if (shared) shared.resume().then(playCounted, () => {})
    },
    play() {
      const shared = audioContext()
      if (!shared) return
      if (shared.state === 'running') {
        scheduleAttentionTone(shared, shared.currentTime)
        return
      }
      counted += 1
      waitForGesture()
    },
  }
}

let windowPlayer: AttentionTonePlayer | undefined

/** The window's tone player, whose audio context every short tone of the window shares. */
export function windowTonePlayer(): AttentionTonePlayer | undefined {
  if (typeof window === 'undefined') return undefined
  windowPlayer ??= createAttentionTonePlayer(window as unknown as ToneWindow)
  return windowPlayer
}

/** Sounds the tone in this window, through the window's one shared audio context. */
export function playAttentionTone(): void {
  windowTonePlayer()?.play()
}
