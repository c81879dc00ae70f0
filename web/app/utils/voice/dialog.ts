import { matchesAnyLanguage } from './phrases'

// The rules of a spoken conversation that need no microphone, speaker or service: how an answer is
// cut into spoken pieces, what an utterance heard over the answer means, and what the dialog says
// about its state.

export type VoiceDialogState =
  | 'stopped' | 'starting' | 'ready' | 'recording' | 'transcribing'
  | 'responding' | 'speaking' | 'awaiting-approval' | 'stopping'

export type BargeInClass = 'echo' | 'backchannel' | 'stop' | 'noise' | 'more'

export const noiseWordLimit = 2
export const stopWordLimit = 6
export const echoRatio = 0.6
export const followUpLimit = 3
export const silencePauseMs = 60_000
export const microphoneRestartLimit = 3
export const microphoneRestartWindowMs = 60_000
export const microphoneRestartDelayMs = 1_000
export const chunkHardLimit = 240

export const dialogErrors = {
  voiceOff: 'Turn on local voice in Settings › Voice before talking live.',
  modelsMissing: 'Download the speech models in Settings › Voice before talking live.',
  startFailed: 'Unable to start the local voice session.',
  submitFailed: 'Unable to submit the recognized text.',
  monitorStart: 'Unable to start automatic microphone monitoring.',
  monitorResume: 'Unable to resume automatic microphone monitoring.',
  monitorPause: 'Unable to pause automatic microphone monitoring.',
  monitorStop: 'Unable to stop automatic microphone monitoring.',
  microphoneStopped: 'The microphone stopped. Check the input device in Settings › Voice, then press Resume.',
  microphoneRestart: 'The microphone could not be started again.',
  captureFailed: 'Unable to start microphone capture.',
  decisionListening: 'Unable to listen for your decision.',
  decisionSend: 'That answer could not be sent.',
  cancelFailed: 'Unable to cancel the voice turn.',
  stopFailed: 'Unable to stop the local voice session.',
  speechFailed: 'Local speech playback could not be completed.',
} as const

export const silencePauseNote = 'Paused after a minute of silence.'

/** The words of a text: lower case, split at everything but letters, digits and apostrophes. */
export function spokenWords(text: string): string[] {
  return text.toLowerCase().split(/[^\p{L}\p{N}']+/u).filter(Boolean)
}

/** Whether most of what was heard is the answer being spoken, coming back through the microphone. */
export function isEcho(heard: string, answer: string): boolean {
  const words = spokenWords(heard)
  if (words.length === 0) return false
  const said = new Set(spokenWords(answer))
  return words.filter(word => said.has(word)).length / words.length >= echoRatio
}

const withinStopLimit = (text: string) => spokenWords(text).length <= stopWordLimit

/** "Stop talking", or a short utterance with a stop word or a stop-the-work phrase. */
export function isStopUtterance(text: string): boolean {
  if (matchesAnyLanguage(text, 'stopTalking')) return true
  if (!withinStopLimit(text)) return false
  return matchesAnyLanguage(text, 'stopWord') || matchesAnyLanguage(text, 'stopWork')
}

/** What an utterance heard while the answer plays means, before any intent service is asked. */
export function classifyBargeIn(text: string, answer: string): BargeInClass {
  if (!text.trim()) return 'noise'
  if (isEcho(text, answer)) return 'echo'
  if (matchesAnyLanguage(text, 'backchannel')) return 'backchannel'
  if (isStopUtterance(text) || matchesAnyLanguage(text, 'hold')) return 'stop'
  if (spokenWords(text).length < noiseWordLimit) return 'noise'
  return 'more'
}

// A sentence ends at ".", "!" or "?" with any closing quotes or brackets, followed by whitespace or
// the end of the text; a run of newlines ends one too. "v1.2" does not end a sentence.
const sentenceEnd = /[.!?]["'”’»)\]}]*(?:\s+|$)|\n+/u

/** The finished pieces of `buffer` and what is left of it, still waiting for its sentence end. */
export function cutAnswerChunks(buffer: string): { chunks: string[], rest: string } {
  const chunks: string[] = []
  let rest = buffer
  for (let match = sentenceEnd.exec(rest); match; match = sentenceEnd.exec(rest)) {
    const end = match.index + match[0].length
    const chunk = rest.slice(0, end).trim()
    if (chunk) chunks.push(chunk)
    rest = rest.slice(end)
    if (!rest) break
  }
  while (rest.length >= chunkHardLimit) {
    const space = rest.lastIndexOf(' ', chunkHardLimit)
    const cut = space > 0 ? space : chunkHardLimit
    const chunk = rest.slice(0, cut).trim()
    if (chunk) chunks.push(chunk)
    rest = rest.slice(cut)
  }
  return { chunks, rest }
}

/** The id a spoken piece of the answer is queued under. */
export function voiceMessageId(voiceSessionId: string, turnId: string | null, counter: number): string {
  return `voice-${voiceSessionId}-${turnId ?? 'turn'}-${counter}`
}

export function dialogStatusText(state: VoiceDialogState, handsFree: boolean, speechHeard: boolean): string {
  switch (state) {
    case 'stopped': return ''
    case 'starting': return 'Starting local voice session…'
    case 'ready': return 'Voice session ready. Start recording when you want to speak.'
    case 'recording':
      if (!handsFree) return 'Recording locally. Stop to transcribe and send this turn.'
      return speechHeard
        ? 'Speech detected. Showing revisable local transcription.'
        : 'Listening locally. Speak naturally; a pause will submit your turn.'
    case 'transcribing': return 'Transcribing locally…'
    case 'responding': return 'Listening to the assistant response…'
    case 'speaking': return 'Speaking the assistant response. Start recording to interrupt.'
    case 'awaiting-approval': return 'Voice turn paused while an interaction awaits your decision.'
    case 'stopping': return 'Stopping the voice session…'
  }
}

export type VoiceTone = 'listening' | 'hearing' | 'thinking' | 'speaking' | 'decision' | 'paused' | 'error'

/** The tone of the voice interface, from the dialog's state: the first rule that holds wins. */
export function voiceTone(state: VoiceDialogState, paused: boolean, error: string | null, hearing: boolean): VoiceTone {
  if (error && (state === 'stopped' || state === 'ready')) return 'error'
  if (paused) return 'paused'
  switch (state) {
    case 'recording': return hearing ? 'hearing' : 'listening'
    case 'ready': return 'listening'
    case 'starting': case 'transcribing': case 'responding': case 'stopping': return 'thinking'
    case 'speaking': return 'speaking'
    case 'awaiting-approval': return 'decision'
    default: return 'paused'
  }
}

/** The catalogue key of a tone's label. */
export function voiceToneLabelKey(tone: VoiceTone, talkOver: string): string {
  if (tone === 'speaking' && talkOver === 'always') return 'voiceLive.tone.speakingInterrupt'
  return `voiceLive.tone.${tone === 'hearing' ? 'listening' : tone}`
}

/** A rejected call's sentence: a native command's text, a service's error, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error.trim()) return error
  const data = (error as { data?: unknown } | null)?.data
  if (typeof data === 'object' && data !== null) {
    const short = (data as Record<string, unknown>).error
    if (typeof short === 'string' && short.trim()) return short
  }
  // A request that got no usable answer says nothing the user can act on beyond the fallback.
  if (error instanceof Error && error.message && !('response' in error) && !('statusCode' in error)) return error.message
  return fallback
}
