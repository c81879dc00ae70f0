// Short feedback sounds played through the window's shared audio context: named earcons of sine
// tones, and the needs-you chime, which waits until the page may play sound.
import { playAttentionTone, windowTonePlayer } from '../research/attention-tone'

export type EarconName = 'start' | 'end' | 'decision' | 'error'

const earconTones: Record<EarconName, Array<[frequencyHz: number, startS: number]>> = {
  start: [[587, 0], [880, 0.09]],
  end: [[880, 0], [587, 0.09]],
  decision: [[659, 0], [659, 0.16]],
  error: [[220, 0]],
}

const floorGain = 0.0001
const peakGain = 0.12
const riseS = 0.015
const fadeEndS = 0.16
const stopS = 0.18

function scheduleTone(context: BaseAudioContext, frequency: number, start: number): void {
  const oscillator = context.createOscillator()
  const gain = context.createGain()
  oscillator.type = 'sine'
  oscillator.frequency.setValueAtTime(frequency, start)
  gain.gain.setValueAtTime(floorGain, start)
  gain.gain.linearRampToValueAtTime(peakGain, start + riseS)
  gain.gain.exponentialRampToValueAtTime(floorGain, start + fadeEndS)
  oscillator.connect(gain)
  gain.connect(context.destination)
  oscillator.start(start)
  oscillator.stop(start + stopS)
}

/** Plays a named earcon; a suspended audio context is resumed first. */
export function playEarcon(name: EarconName): void {
  const context = windowTonePlayer()?.audioContext()
  if (!context) return
  const play = () => {
    const now = context.currentTime
    for (const [frequency, offset] of earconTones[name]) scheduleTone(context, frequency, now + offset)
  }
  if (context.state === 'suspended') context.resume().then(play, () => {})
  else play()
}

/** The needs-you chime; only counted while the audio context is not running. */
export function playChime(): void {
  playAttentionTone()
}

/** Resumes the audio context and plays the counted chimes 0.6 s apart. */
export function flushChimes(): void {
  windowTonePlayer()?.flush()
}

export const voiceEarcons = { playEarcon, playChime, flushChimes }
