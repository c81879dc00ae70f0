// The short sounds of the voice dialog ("start", "end", "decision", "error") and the needs-you
// chime of other pages, all through one audio context per page. While the page may not play sound
// yet, chimes are counted and played 0.6 s apart once the user's first pointer or key press lets
// the context run.

export type EarconName = 'start' | 'end' | 'decision' | 'error'

/** Each earcon's sine tones: frequency (Hz) at start time (s). */
export const earconTones: Readonly<Record<EarconName, ReadonlyArray<readonly [number, number]>>> = {
  start: [[587, 0], [880, 0.09]],
  end: [[880, 0], [587, 0.09]],
  decision: [[659, 0], [659, 0.16]],
  error: [[220, 0]],
}

const floorGain = 0.0001
const earconPeakGain = 0.12
const earconRiseS = 0.015
const earconFadeEndS = 0.16
const earconStopS = 0.18

export const chimeFrequencyHz = 740
const chimePeakGain = 0.5
const chimeRiseS = 0.02
const chimeFadeEndS = 0.45
const chimeStopS = 0.48
export const queuedChimeSpacingS = 0.6

interface Tone {
  type: OscillatorType
  frequency: number
  peak: number
  rise: number
  fadeEnd: number
  stop: number
}

function scheduleTone(context: BaseAudioContext, tone: Tone, start: number): void {
  const oscillator = context.createOscillator()
  const gain = context.createGain()
  oscillator.type = tone.type
  oscillator.frequency.setValueAtTime(tone.frequency, start)
  gain.gain.setValueAtTime(floorGain, start)
  gain.gain.linearRampToValueAtTime(tone.peak, start + tone.rise)
  gain.gain.exponentialRampToValueAtTime(floorGain, start + tone.fadeEnd)
  oscillator.connect(gain)
  gain.connect(context.destination)
  oscillator.start(start)
  oscillator.stop(start + tone.stop)
}

/** Schedules the named earcon on `context` from `start` (seconds of the context's clock). */
export function scheduleEarcon(context: BaseAudioContext, name: EarconName, start: number): void {
  for (const [frequency, offset] of earconTones[name]) {
    scheduleTone(context, { type: 'sine', frequency, peak: earconPeakGain, rise: earconRiseS, fadeEnd: earconFadeEndS, stop: earconStopS }, start + offset)
  }
}

/** Schedules one needs-you chime: a triangle tone at 740 Hz that swells in 20 ms and fades by 480 ms. */
export function scheduleChime(context: BaseAudioContext, start: number): void {
  scheduleTone(context, { type: 'triangle', frequency: chimeFrequencyHz, peak: chimePeakGain, rise: chimeRiseS, fadeEnd: chimeFadeEndS, stop: chimeStopS }, start)
}

export interface SoundWindow {
  AudioContext?: typeof AudioContext
  webkitAudioContext?: typeof AudioContext
  addEventListener: Window['addEventListener']
  removeEventListener: Window['removeEventListener']
}

export interface VoiceEarcons {
  playEarcon(name: EarconName): void
  playChime(): void
  flushChimes(): void
}

export function createVoiceEarcons(target: SoundWindow): VoiceEarcons {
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
    for (let index = 0; index < counted; index += 1) scheduleChime(shared, first + index * queuedChimeSpacingS)
    counted = 0
  }

  function flushChimes(): void {
    const shared = audioContext()
    if (!shared) return
    shared.resume().then(playCounted, () => {})
  }

  function onFirstGesture(): void {
    target.removeEventListener('pointerdown', onFirstGesture, true)
    target.removeEventListener('keydown', onFirstGesture, true)
    waiting = false
    flushChimes()
  }

  function waitForGesture(): void {
    if (waiting) return
    waiting = true
    target.addEventListener('pointerdown', onFirstGesture, true)
    target.addEventListener('keydown', onFirstGesture, true)
  }

  return {
    playEarcon(name) {
      const shared = audioContext()
      if (!shared) return
      const play = () => scheduleEarcon(shared, name, shared.currentTime)
      if (shared.state === 'suspended') shared.resume().then(play, () => {})
      else play()
    },
    playChime() {
      const shared = audioContext()
      if (!shared) return
      if (shared.state === 'running') {
        scheduleChime(shared, shared.currentTime)
        return
      }
      counted += 1
      waitForGesture()
    },
    flushChimes,
  }
}

let pageEarcons: VoiceEarcons | undefined

function earcons(): VoiceEarcons | undefined {
  if (typeof window === 'undefined') return undefined
  pageEarcons ??= createVoiceEarcons(window as unknown as SoundWindow)
  return pageEarcons
}

/** This page's earcons and chime, on the page's one audio context. */
export const voiceEarcons: VoiceEarcons = {
  playEarcon: name => earcons()?.playEarcon(name),
  playChime: () => earcons()?.playChime(),
  flushChimes: () => earcons()?.flushChimes(),
}

export function playEarcon(name: EarconName): void {
  voiceEarcons.playEarcon(name)
}

export function flushChimes(): void {
  voiceEarcons.flushChimes()
}
