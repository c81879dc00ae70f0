import { computed, getCurrentScope, onScopeDispose, ref, watch, type Ref } from 'vue'
import { invoke, listen, type UnlistenFn } from '../../../shell/bridge'
import { useModelDownloadsStore } from '../../stores/model-downloads'
import { useUserConfigStore } from '../../stores/user-config'
import { serviceApi } from '../../utils/service-api'
import { servicePath } from '../../utils/service-address'
import type { AudioConfig } from '../../utils/user-ui-config'
import {
  classifyBargeIn, cutAnswerChunks, dialogErrors, dialogStatusText, failureText, followUpLimit, isStopUtterance,
  microphoneRestartDelayMs, microphoneRestartLimit, microphoneRestartWindowMs, silencePauseMs, silencePauseNote,
  voiceMessageId, type BargeInClass, type VoiceDialogState,
} from '../../utils/voice/dialog'
import { playEarcon, type EarconName } from '../../utils/voice/earcons'
import { isHoldRequest, joinSpokenTexts, matchesAnyLanguage, pauseBeforeAnswerMs, voiceContinuers } from '../../utils/voice/phrases'
import {
  cleanTranscript, newSettlingState, recognitionLanguages, settlePartialTranscript, speakableText, type SettlingState, type SpeakableState,
} from '../../utils/voice/transcript-text'
import { announceDialogStart, onOtherDialogStart } from '../../utils/voice/one-dialog'
import { speechDetectorId, type VoiceModelStatus } from '../../utils/voice/voice-models'

// A spoken conversation with one thread: the hands-free monitor (or push-to-talk) hears the user,
// each finished utterance becomes a turn of the service's voice session, and the streamed answer is
// spoken piece by piece. Talking over the answer ducks it until the words prove to be an echo,
// noise or a real interruption.

export interface VoiceTurn {
  who: 'you' | 'assistant'
  text: string
}

export interface LocalReply {
  reply: string
  listen?: (text: string) => Promise<{ reply: string, done: boolean }>
}

export interface IntentClient {
  understand(request: { heard: string, live?: string, saying?: string | null, decision?: unknown }): Promise<unknown | null>
  prepare(): Promise<void>
}

export interface VoiceDialogOptions {
  sessionId: Ref<string | null>
  enabled: Ref<boolean>
  ensureSession: () => Promise<string>
  speak: (text: string, id: string) => Promise<void>
  enqueueSpeech?: (text: string, id: string) => Promise<void>
  stopSpeech: () => Promise<void>
  handsFree?: Ref<boolean>
  handleLocally?: (text: string) => Promise<LocalReply | null | undefined>
  vocabulary?: () => Promise<string>
  understanding?: IntentClient
  /** What to do when a dialog starts in another window; stops this one when not given. */
  onOtherDialog?: () => void
  audio?: () => AudioConfig
}

type DecisionHandler = (text: string) => Promise<{ reply: string, done: boolean }>

interface MonitorStateEvent { monitorId?: number, utteranceId?: number | null, state?: string }
interface MonitorTranscriptEvent { monitorId?: number, utteranceId?: number | null, text?: string, isFinal?: boolean, error?: string | null, language?: string }

export interface VoiceDialogEvent {
  type?: string
  sessionId?: string
  voiceSessionId?: string
  turnId?: string
  delta?: string
  title?: string
  interaction?: { toolCallId?: string }
  toolCallId?: string
  error?: string
}

// `ducking` settles once the answer is ducked, or stopped when ducking failed.
interface BargeIn { turnId: string | null, unspoken: string[], ducked: boolean, ducking: Promise<void> }
interface StoppedAnswer { turnId: string | null, rest: string[], buffer: string, ended: boolean }

/** The name of an intent, whether the service answers it as a word or as a record naming it. */
function intentName(intent: unknown): string | null {
  if (typeof intent === 'string') return intent
  if (intent && typeof intent === 'object') {
    const named = (intent as Record<string, unknown>).intent ?? (intent as Record<string, unknown>).kind
    if (typeof named === 'string') return named
  }
  return null
}

// Within one window the detector is offered for download once; a refused download is not retried.
let detectorDownloadTried = false

const sleep = (ms: number) => new Promise<void>(resolve => setTimeout(resolve, ms))

export function useVoiceDialogEngine(options: VoiceDialogOptions) {
  const audio = options.audio ?? (() => useUserConfigStore().audio)
  const handsFree = computed(() => options.handsFree ? options.handsFree.value : audio().automaticSpeechRecognition)

  const voiceSessionId = ref<string | null>(null)
  const confirmedSessionId = ref<string | null>(null)
  const state = ref<VoiceDialogState>('stopped')
  const error = ref<string | null>(null)
  const transcript = ref('')
  const captionTail = ref('')
  const hearingState = ref('')
  const heard = ref('')
  const paused = ref(false)
  const pauseNote = ref('')
  const activity = ref<string[]>([])
  const decisionListening = ref(false)
  const questions = ref(0)
  const startedAt = ref<number | null>(null)
  const turns = ref<VoiceTurn[]>([])
  const captionChunk = ref<string | null>(null)
  const turnId = ref<string | null>(null)

  // Internal state.
  let monitorId: number | null = null
  let monitorStarting: Promise<void> | null = null
  let monitorStopping: Promise<void> | null = null
  let newestForgottenMonitor = 0
  let unsubscribers: UnlistenFn[] = []
  const handledUtterances = new Set<string>()
  let settlingKey = ''
  let settling: SettlingState = newSettlingState()
  let buffer = ''
  let queue: string[] = []
  let inFlight: string[] = []
  let spokenPieces: string[] = []
  let playedPieces: string[] = []
  let turnInProgress = false
  let turnCompleted = false
  let speakingLoop = false
  let outputHeld = false
  const pendingInteractions = new Set<string>()
  let followUps = 0
  let bargeIn: BargeIn | null = null
  let stoppedAnswer: StoppedAnswer | null = null
  let decision: { handler: DecisionHandler, prompt: string } | null = null
  let silenceTimer: ReturnType<typeof setTimeout> | null = null
  let restartTimes: number[] = []
  let listeningDuringSpeech = false
  let cleanup: SpeakableState = { inCode: false }
  let messageCounter = 0
  let lastSentHearing: boolean | null = null
  let lastSubmission: Promise<void> = Promise.resolve()
  const supersededTurns = new Set<string>()
  let startRun: Promise<boolean> | null = null
  let stopRequested = false
  let disposed = false
  const self = Symbol('voice dialog')

  const isActive = computed(() => voiceSessionId.value !== null)
  const hearing = computed(() => hearingState.value === 'speech')
  const automaticRecognition = computed(() => handsFree.value)
  const canRecord = computed(() => !handsFree.value && isActive.value && ['ready', 'responding', 'speaking'].includes(state.value))
  const canCancelTurn = computed(() => turnId.value !== null && state.value !== 'recording' && state.value !== 'transcribing')
  const statusText = computed(() => dialogStatusText(state.value, handsFree.value, hearing.value))
  const caption = computed(() => {
    if (paused.value) return ''
    if (state.value === 'speaking') return captionChunk.value ?? ''
    if (state.value === 'recording' || state.value === 'transcribing') return transcript.value
    return ''
  })
  const shownCaptionTail = computed(() => (state.value === 'recording' || state.value === 'transcribing') ? captionTail.value : '')

  function earcon(name: EarconName): void {
    if (audio().voiceSounds) playEarcon(name)
  }

  function showError(text: string): void {
    error.value = text
  }

  const api = () => serviceApi().api
  const sessionPost = (id: string, action: 'turns' | 'hearing' | 'cancel' | 'stop', body?: Record<string, unknown>) => {
    const path = action === 'turns' ? servicePath`/voice/sessions/${id}/turns`
      : action === 'hearing' ? servicePath`/voice/sessions/${id}/hearing`
        : action === 'cancel' ? servicePath`/voice/sessions/${id}/cancel`
          : servicePath`/voice/sessions/${id}/stop`
    return api()<Record<string, unknown>>(path, { method: 'POST', ...(body === undefined ? {} : { body }) })
  }

  // --- Hearing ---------------------------------------------------------------------------------

  function sendHearing(speaking: boolean): void {
    const id = voiceSessionId.value
    if (!id || lastSentHearing === speaking) return
    lastSentHearing = speaking
    sessionPost(id, 'hearing', { speaking }).catch(() => {})
  }

  // --- Output ----------------------------------------------------------------------------------

  function undoDucking(): void {
    invoke('voice_set_speech_ducked', { ducked: false }).catch(() => {})
  }

  function resetOutput(): void {
    outputHeld = false
    if (bargeIn?.ducked) undoDucking()
    bargeIn = null
    buffer = ''
    queue = []
    captionChunk.value = null
    inFlight = []
    pendingInteractions.clear()
    turnCompleted = false
    cleanup = { inCode: false }
  }

  function addChunks(chunks: string[]): void {
    for (const chunk of chunks) {
      const spoken = speakableText(chunk, cleanup)
      if (!spoken) continue
      queue.push(spoken)
      spokenPieces.push(spoken)
    }
  }

  function cutBuffer(): void {
    const { chunks, rest } = cutAnswerChunks(buffer)
    buffer = rest
    addChunks(chunks)
  }

  function flushBuffer(): void {
    const rest = buffer.trim()
    buffer = ''
    if (rest) addChunks([rest])
  }

  function releaseHold(): void {
    outputHeld = false
    void speakAll()
  }

  function nothingLeftToSpeak(): boolean {
    return queue.length === 0 && inFlight.length === 0 && !speakingLoop
  }

  function stopSpeech(): Promise<void> {
    return options.stopSpeech().catch(() => {})
  }

  async function speakChunk(chunk: string): Promise<void> {
    inFlight.push(chunk)
    captionChunk.value ??= chunk
    state.value = 'speaking'
    messageCounter += 1
    const id = voiceMessageId(voiceSessionId.value ?? '', turnId.value, messageCounter)
    if (audio().talkOver === 'always') void openMonitorWhileAnswering()
    else void pauseMonitor()
    if (options.enqueueSpeech) await options.enqueueSpeech(chunk, id)
    else await options.speak(chunk, id)
    if (!(bargeIn && !bargeIn.ducked)) playedPieces.push(chunk)
    const index = inFlight.indexOf(chunk)
    if (index >= 0) inFlight.splice(index, 1)
    captionChunk.value = inFlight[0] ?? null
  }

  async function speakAll(): Promise<void> {
    if (speakingLoop || pendingInteractions.size > 0 || outputHeld || paused.value || !voiceSessionId.value) return
    speakingLoop = true
    try {
      if (options.enqueueSpeech) {
        const queued: Promise<void>[] = []
        while (queue.length > 0) queued.push(speakChunk(queue.shift()!))
        await Promise.all(queued)
      } else {
        while (queue.length > 0 && pendingInteractions.size === 0 && !outputHeld && !paused.value) await speakChunk(queue.shift()!)
      }
    } catch (failure) {
      showError(failureText(failure, dialogErrors.speechFailed))
      state.value = 'ready'
      queue = []
      inFlight = []
      captionChunk.value = null
      void stopSpeech()
    } finally {
      speakingLoop = false
    }
    if (pendingInteractions.size > 0 || outputHeld) return
    if (queue.length === 0 && state.value === 'speaking') state.value = turnCompleted ? 'ready' : 'responding'
    if (queue.length === 0 && turnCompleted) {
      finishAnswer()
    } else if (queue.length > 0) {
      void speakAll()
    }
  }

  function finishAnswer(): void {
    // The answer has been spoken: what is heard now is a new question, not talk over it.
    listeningDuringSpeech = false
    turnId.value = null
    turnInProgress = false
    state.value = 'ready'
    void resumeListening()
  }

  // --- Monitor ---------------------------------------------------------------------------------

  function unsubscribe(): void {
    for (const remove of unsubscribers) remove()
    unsubscribers = []
  }

  function forgetMonitor(): void {
    unsubscribe()
    if (monitorId !== null) newestForgottenMonitor = Math.max(newestForgottenMonitor, monitorId)
    monitorId = null
  }

  function ownMonitor(id: number | undefined): boolean {
    if (typeof id !== 'number') return false
    if (monitorId !== null) return id === monitorId
    if (monitorStarting && id > newestForgottenMonitor) {
      monitorId = id
      return true
    }
    return false
  }

  async function subscribe(): Promise<void> {
    unsubscribe()
    const removers = await Promise.all([
      listen<MonitorStateEvent>('voice-auto-speech-state', ({ payload }) => onMonitorState(payload ?? {})),
      listen<MonitorTranscriptEvent>('voice-auto-transcript', ({ payload }) => void onTranscript(payload ?? {})),
    ])
    unsubscribers = removers
  }

  function monitorArguments(): Record<string, unknown> {
    const settings = audio()
    const { languages, language } = recognitionLanguages(settings.language)
    return {
      inputDeviceName: settings.microphoneInputDevice || null,
      languages,
      language,
      pauseMs: pauseBeforeAnswerMs[settings.pauseBeforeAnswer] ?? 3000,
      continuers: [...voiceContinuers],
    }
  }

  async function startMonitor(whileAnswering = false): Promise<void> {
    if (!voiceSessionId.value || paused.value || monitorId !== null) return
    if (monitorStarting) return monitorStarting
    const answering = state.value === 'responding' || state.value === 'speaking' || state.value === 'awaiting-approval'
    if (answering && !decisionListening.value && !whileAnswering) return
    const run = (async () => {
      if (monitorStopping) await monitorStopping
      await subscribe()
      try {
        const args = monitorArguments()
        const vocabulary = options.vocabulary ? await options.vocabulary().catch(() => '') : ''
        if (vocabulary) args.vocabulary = vocabulary
        const id = await invoke<number>('voice_start_auto_monitoring', args)
        if (!voiceSessionId.value) {
          unsubscribe()
          await invoke('voice_stop_auto_monitoring').catch(() => {})
          return
        }
        monitorId = id
      } catch (failure) {
        unsubscribe()
        monitorId = null
        throw failure
      }
      hearingState.value = 'listening'
      transcript.value = ''
      if (whileAnswering) {
        afterOpeningWhileAnswering()
      } else {
        turnInProgress = false
        state.value = 'recording'
        startSilenceTimer()
      }
    })()
    monitorStarting = run.finally(() => { monitorStarting = null })
    return monitorStarting
  }

  function afterOpeningWhileAnswering(): void {
    if (state.value !== 'responding' && audio().talkOver !== 'always') void pauseMonitor()
    else if (state.value === 'speaking') listeningDuringSpeech = true
  }

  // After each final transcript the monitor hears nothing until it is resumed: reopening it for
  // the answer starts one when none runs, else unpauses the one that does.
  async function openMonitorWhileAnswering(): Promise<void> {
    if (!handsFree.value || !voiceSessionId.value || paused.value) return
    try {
      if (monitorId === null) {
        await startMonitor(true)
        return
      }
      await invoke('voice_set_auto_monitoring_paused', { paused: false })
      afterOpeningWhileAnswering()
    } catch (failure) {
      showError(failureText(failure, dialogErrors.monitorResume))
    }
  }

  async function pauseMonitor(): Promise<void> {
    if (monitorId === null) return
    try {
      await invoke('voice_set_auto_monitoring_paused', { paused: true })
    } catch (failure) {
      showError(failureText(failure, dialogErrors.monitorPause))
    }
  }

  function stopMonitor(): Promise<void> {
    const had = monitorId !== null || monitorStarting !== null
    forgetMonitor()
    if (!had) return monitorStopping ?? Promise.resolve()
    const stopping = (async () => {
      await monitorStarting?.catch(() => {})
      forgetMonitor()
      await invoke('voice_stop_auto_monitoring')
    })()
    const settled: Promise<void> = stopping.catch(() => {}).finally(() => {
      if (monitorStopping === settled) monitorStopping = null
    })
    monitorStopping = settled
    return stopping
  }

  async function resumeListening(): Promise<void> {
    if (!handsFree.value || !voiceSessionId.value || paused.value) return
    turnInProgress = false
    if (monitorId === null) {
      try {
        await startMonitor()
      } catch {
        state.value = 'ready'
        showError(dialogErrors.monitorResume)
      }
      return
    }
    try {
      await invoke('voice_set_auto_monitoring_paused', { paused: false })
      hearingState.value = 'listening'
      transcript.value = ''
      state.value = 'recording'
      startSilenceTimer()
    } catch {
      state.value = 'ready'
      showError(dialogErrors.monitorResume)
    }
  }

  function stopSilenceTimer(): void {
    if (silenceTimer) clearTimeout(silenceTimer)
    silenceTimer = null
  }

  function silenceApplies(): boolean {
    return handsFree.value && monitorId !== null && voiceSessionId.value !== null && !turnInProgress
  }

  function startSilenceTimer(): void {
    stopSilenceTimer()
    if (!silenceApplies()) return
    silenceTimer = setTimeout(() => {
      silenceTimer = null
      if (silenceApplies()) void pause(silencePauseNote)
    }, silencePauseMs)
  }

  async function restartMicrophone(): Promise<void> {
    const allowed = () => handsFree.value && voiceSessionId.value !== null && !paused.value && !disposed
    if (!allowed()) return
    const now = Date.now()
    restartTimes = restartTimes.filter(time => now - time < microphoneRestartWindowMs)
    if (restartTimes.length >= microphoneRestartLimit) {
      state.value = 'ready'
      if (!error.value) showError(dialogErrors.microphoneStopped)
      return
    }
    restartTimes.push(now)
    await sleep(microphoneRestartDelayMs)
    if (!allowed() || monitorId !== null) return
    if (!turnInProgress) state.value = 'ready'
    try {
      await startMonitor(true)
    } catch (failure) {
      state.value = 'ready'
      showError(failureText(failure, dialogErrors.microphoneRestart))
    }
  }

  function followUpAllowed(): boolean {
    return voiceSessionId.value !== null && turnInProgress && state.value === 'responding'
      && pendingInteractions.size === 0 && !decisionListening.value && followUps < followUpLimit
  }

  function onMonitorState(event: MonitorStateEvent): void {
    if (!ownMonitor(event.monitorId)) return
    const monitorState = event.state ?? ''
    hearingState.value = monitorState
    if (monitorState === 'speech') {
      if (turnInProgress) sendHearing(true)
    } else if (monitorState !== 'transcribing') {
      sendHearing(false)
    }
    if (monitorState === 'speech' && listeningDuringSpeech) void beginBargeIn()
    if (monitorState === 'speech' && followUpAllowed()) outputHeld = true
    if (monitorState === 'paused' || monitorState === 'stopped') {
      if (bargeIn) void resolveBargeIn('')
      else if (outputHeld) releaseHold()
    }
    if (monitorState === 'paused' && !turnInProgress && !paused.value && !decision && voiceSessionId.value) void resumeListening()
    if (turnInProgress || (decision && monitorState !== 'stopped')) return
    switch (monitorState) {
      case 'speech':
        stopSilenceTimer()
        state.value = 'recording'
        break
      case 'transcribing':
        stopSilenceTimer()
        state.value = 'transcribing'
        break
      case 'listening':
        state.value = 'recording'
        startSilenceTimer()
        break
      case 'paused':
        state.value = 'recording'
        break
      case 'stopped':
        stopSilenceTimer()
        forgetMonitor()
        void restartMicrophone()
        break
    }
  }

  async function onTranscript(event: MonitorTranscriptEvent): Promise<void> {
    if (!ownMonitor(event.monitorId)) return
    const key = `${event.monitorId}:${event.utteranceId ?? 'monitor'}`
    const text = cleanTranscript(event.text ?? '')
    if (!event.isFinal) {
      if (key !== settlingKey) {
        settlingKey = key
        settling = newSettlingState()
      }
      const settled = settlePartialTranscript(settling, text)
      transcript.value = settled.text
      captionTail.value = settled.tail
      return
    }
    // An error of the whole monitor has no utterance; each one is shown.
    if (event.utteranceId !== null && event.utteranceId !== undefined) {
      if (handledUtterances.has(key)) return
      handledUtterances.add(key)
    }
    transcript.value = text
    captionTail.value = ''
    error.value = null
    if (event.error) {
      showError(event.error)
      await resumeListening()
      return
    }
    if (bargeIn) return resolveBargeIn(text)
    if (!text || (isHoldRequest(text) && turnInProgress)) {
      if (decision) await listenAgainForDecision()
      else if (turnInProgress) releaseHold()
      else await resumeListening()
      return
    }
    if (decision) return answerDecision(text)
    if (turnInProgress) return speechDuringTurn(text)
    if (isHoldRequest(text)) return resumeListening()
    stopSilenceTimer()
    turnInProgress = true
    followUps = 0
    void followSpeakerLanguage(event.language)
    await submit(text)
    if (followUpAllowed()) await openMonitorWhileAnswering()
  }

  // --- Turns -----------------------------------------------------------------------------------

  function endTurn(): void {
    listeningDuringSpeech = false
    turnId.value = null
    turnCompleted = true
    turnInProgress = false
    state.value = handsFree.value ? 'recording' : 'ready'
    void resumeListening()
  }

  function dropLastQuestion(): void {
    const index = turns.value.map(turn => turn.who).lastIndexOf('you')
    if (index >= 0) turns.value = turns.value.filter((_, at) => at !== index)
    questions.value = Math.max(0, questions.value - 1)
  }

  async function speechDuringTurn(text: string): Promise<void> {
    sendHearing(false)
    let stop = isStopUtterance(text)
    if (!stop && options.understanding) stop = intentName(await options.understanding.understand({ heard: text, live: 'thinking' })) === 'stop'
    if (stop) {
      turnInProgress = false
      await cancelTurn()
      earcon('end')
      return
    }
    if (followUpAllowed()) await followUp(text)
    else releaseHold()
  }

  async function followUp(text: string): Promise<void> {
    followUps += 1
    outputHeld = false
    await lastSubmission
    const joined = joinSpokenTexts(heard.value, text, ' ')
    const previous = turnId.value
    if (previous) supersededTurns.add(previous)
    turnId.value = null
    resetOutput()
    await stopSpeech()
    dropLastQuestion()
    await submit(joined, { supersedes: previous })
    await openMonitorWhileAnswering()
  }

  function resumeStoppedAnswer(): void {
    const remembered = stoppedAnswer!
    stoppedAnswer = null
    resetOutput()
    queue.push(...remembered.rest)
    buffer = remembered.buffer
    turnInProgress = true
    if (remembered.ended) {
      cutBuffer()
      flushBuffer()
      turnCompleted = true
    } else {
      turnId.value = remembered.turnId
      cutBuffer()
      state.value = 'responding'
    }
    if (queue.length > 0) void speakAll()
    else if (remembered.ended) endTurn()
  }

  function quietEnd(): void {
    stoppedAnswer = null
    endTurn()
  }

  function submit(text: string, replacing: { supersedes?: string | null, heardUpTo?: string } = {}): Promise<void> {
    const run = submitNow(text, replacing)
    lastSubmission = run.catch(() => {})
    return run
  }

  async function submitNow(text: string, replacing: { supersedes?: string | null, heardUpTo?: string }): Promise<void> {
    const id = voiceSessionId.value
    if (!id) return
    const replacement = Boolean(replacing.supersedes)
    if (stoppedAnswer && !replacement) {
      if (matchesAnyLanguage(text, 'resume')) return resumeStoppedAnswer()
      if (matchesAnyLanguage(text, 'backchannel')) return quietEnd()
      const intent = options.understanding
        ? intentName(await options.understanding.understand({ heard: text, live: 'stopped', saying: stoppedAnswer.rest[0] ?? null }))
        : null
      if (intent === 'resume' && stoppedAnswer) return resumeStoppedAnswer()
      if (intent === 'stop') return quietEnd()
    }
    stoppedAnswer = null
    const local = options.handleLocally ? await options.handleLocally(text).catch(() => null) : null
    if (local?.reply) {
      heard.value = text.trim()
      turns.value = [...turns.value, { who: 'you', text: heard.value }, { who: 'assistant', text: local.reply }]
      if (local.listen) {
        await listenForDecision(local.reply, local.listen)
        return
      }
      await options.speak(local.reply, voiceMessageId(id, null, ++messageCounter)).catch(() => {})
      if (handsFree.value) await resumeListening()
      else state.value = 'ready'
      return
    }
    state.value = 'responding'
    turnCompleted = false
    listeningDuringSpeech = false
    cleanup = { inCode: false }
    heard.value = text.trim()
    activity.value = []
    questions.value += 1
    spokenPieces = []
    playedPieces = []
    turns.value = [...turns.value, { who: 'you', text: heard.value }]
    const body: Record<string, unknown> = { recognizedText: text }
    if (replacing.supersedes) body.supersedes = replacing.supersedes
    if (replacing.heardUpTo?.trim()) body.heardUpTo = replacing.heardUpTo
    try {
      const answer = await sessionPost(id, 'turns', body)
      if (voiceSessionId.value !== id) return
      if (answer?.accepted === true && typeof answer.turnId === 'string') {
        turnId.value = answer.turnId
        return
      }
      refusedTurn()
    } catch (failure) {
      if (voiceSessionId.value !== id) return
      showError(failureText(failure, dialogErrors.submitFailed))
      refusedTurn()
    }
  }

  function refusedTurn(): void {
    turnId.value = null
    turnInProgress = false
    state.value = 'ready'
    if (handsFree.value) void resumeListening()
  }

  // --- Barge-in --------------------------------------------------------------------------------

  async function beginBargeIn(): Promise<void> {
    if (bargeIn) return
    listeningDuringSpeech = false
    outputHeld = true
    turnInProgress = true
    state.value = 'recording'
    const record: BargeIn = { turnId: turnId.value, unspoken: [], ducked: false, ducking: Promise.resolve() }
    bargeIn = record
    record.ducking = duckFor(record)
    await record.ducking
  }

  async function duckFor(record: BargeIn): Promise<void> {
    try {
      await invoke('voice_set_speech_ducked', { ducked: true })
      if (bargeIn === record) record.ducked = true
      else undoDucking()
    } catch {
      if (bargeIn !== record) return
      record.unspoken = [...(inFlight.length > 0 ? inFlight : captionChunk.value ? [captionChunk.value] : []), ...queue]
      queue = []
      captionChunk.value = null
      await stopSpeech()
    }
  }

  function answerPieces(record: BargeIn): string[] {
    if (!record.ducked) return record.unspoken
    return [...inFlight, ...(captionChunk.value && !inFlight.includes(captionChunk.value) ? [captionChunk.value] : []), ...queue]
  }

  async function classify(text: string, record: BargeIn): Promise<BargeInClass> {
    const pieces = answerPieces(record)
    const found = classifyBargeIn(text, pieces.join(' '))
    if ((found !== 'more' && found !== 'noise') || !options.understanding) return found
    const intent = intentName(await options.understanding.understand({
      heard: text, live: 'speaking', saying: captionChunk.value ?? pieces[0] ?? null,
      ...(decision ? { decision: decision.prompt } : {}),
    }))
    if (intent === 'stop') return 'stop'
    if ((intent === 'question' || intent === 'answer') && found === 'noise') return 'more'
    return found
  }

  async function resolveBargeIn(text: string): Promise<void> {
    const record = bargeIn
    if (!record) return
    // What was heard is weighed against the answer as ducking left it.
    await record.ducking
    if (bargeIn !== record) return
    const pieces = answerPieces(record)
    const found = await classify(text, record)
    if (bargeIn !== record) return
    // Stopping the ducked answer below ends its pieces early: they were not heard to the end.
    const heardUpTo = playedPieces.join(' ')
    bargeIn = null
    if (found === 'echo' || found === 'backchannel' || found === 'noise') {
      if (record.ducked) undoDucking()
      else queue.unshift(...record.unspoken)
      outputHeld = false
      if (speakingLoop) state.value = 'speaking'
      else state.value = queue.length > 0 ? 'speaking' : turnCompleted ? 'ready' : 'responding'
      if (turnCompleted && queue.length === 0 && inFlight.length === 0) endTurn()
      else void speakAll()
      return
    }
    if (record.ducked) {
      await stopSpeech()
      undoDucking()
    }
    if (found === 'stop' && matchesAnyLanguage(text, 'stopWork') && !turnCompleted) {
      turnInProgress = false
      await cancelTurn()
      earcon('end')
    } else if (found === 'stop') {
      stoppedAnswer = { turnId: record.turnId, rest: pieces.filter(piece => piece.trim()), buffer, ended: turnCompleted }
      resetOutput()
      endTurn()
    } else if (decision) {
      resetOutput()
      await answerDecision(text)
    } else {
      const joined = joinSpokenTexts(heard.value, text, '\n')
      const interrupted = turnId.value ?? record.turnId
      if (interrupted) supersededTurns.add(interrupted)
      turnId.value = null
      resetOutput()
      dropLastQuestion()
      await submit(joined, { supersedes: interrupted, heardUpTo })
      if (followUpAllowed()) await openMonitorWhileAnswering()
    }
  }

  // --- Decisions -------------------------------------------------------------------------------

  async function listenForDecision(prompt: string, handler: DecisionHandler): Promise<void> {
    if (!voiceSessionId.value || !handsFree.value || paused.value) return
    const current = { handler, prompt }
    decision = current
    turnInProgress = true
    await pauseMonitor()
    earcon('decision')
    // The prompt holds the words that answer it: the microphone stays shut until it has been said.
    await options.speak(prompt, 'voice-decision').catch(() => {})
    if (decision !== current) return
    await openForDecision()
  }

  async function openForDecision(): Promise<void> {
    decisionListening.value = true
    turnInProgress = false
    transcript.value = ''
    try {
      if (monitorId === null) await startMonitor()
      else {
        await invoke('voice_set_auto_monitoring_paused', { paused: false })
        hearingState.value = 'listening'
      }
    } catch (failure) {
      showError(failureText(failure, dialogErrors.decisionListening))
    }
  }

  function listenAgainForDecision(): Promise<void> {
    return openForDecision()
  }

  function clearDecision(): void {
    decision = null
    decisionListening.value = false
  }

  async function answerDecision(text: string): Promise<void> {
    const current = decision
    if (!current) return
    await pauseMonitor()
    heard.value = text
    turns.value = [...turns.value, { who: 'you', text }]
    let outcome: { reply: string, done: boolean }
    try {
      outcome = await current.handler(text)
    } catch (failure) {
      outcome = { reply: failureText(failure, dialogErrors.decisionSend), done: false }
    }
    if (outcome.reply) turns.value = [...turns.value, { who: 'assistant', text: outcome.reply }]
    if (outcome.done && decision === current) clearDecision()
    if (outcome.reply) await options.speak(outcome.reply, 'voice-decision').catch(() => {})
    if (!outcome.done && decision === current) await openForDecision()
    else if (outcome.done && !decision) {
      turnInProgress = false
      await resumeListening()
    }
  }

  // --- Language --------------------------------------------------------------------------------

  async function followSpeakerLanguage(detected: string | undefined): Promise<void> {
    const settings = audio()
    if (!settings.followSpeakerLanguage || !detected || detected.toLowerCase() === settings.language.toLowerCase()) return
    try {
      const catalog = await invoke<VoiceModelStatus[]>('voice_model_catalog')
      const voices = catalog.filter(row => row.kind === 'text-to-speech' && row.downloaded && row.language?.toLowerCase() === detected.toLowerCase())
      const chosen = voices.find(row => row.selected) ?? voices[0]
      if (!chosen) return
      await invoke('voice_model_select', { modelId: chosen.modelId })
      useUserConfigStore().updateAudioConfig({ language: detected, textToSpeechModel: chosen.modelId })
    } catch {
      // The voice stays as it was.
    }
  }

  // --- Operations ------------------------------------------------------------------------------

  async function start(): Promise<boolean> {
    if (!options.enabled.value) {
      showError(dialogErrors.voiceOff)
      return false
    }
    if (startRun) return startRun
    if (voiceSessionId.value) return true
    if (disposed) return false
    error.value = null
    state.value = 'starting'
    stopRequested = false
    startRun = runStart().finally(() => { startRun = null })
    return startRun
  }

  async function runStart(): Promise<boolean> {
    let created: string | null = null
    try {
      await invoke('voice_set_speech_ducked', { ducked: false }).catch(() => {})
      announceDialogStart(self)
      const catalog = await invoke<VoiceModelStatus[]>('voice_model_catalog')
      const recognition = catalog.find(row => row.kind === 'speech-to-text' && row.selected)
      const voice = catalog.find(row => row.kind === 'text-to-speech' && row.selected)
      if (!recognition?.downloaded || !voice?.downloaded) throw new Error(dialogErrors.modelsMissing)
      const detector = catalog.find(row => row.modelId === speechDetectorId)
      if (detector && !detector.downloaded && !detectorDownloadTried) {
        detectorDownloadTried = true
        void useModelDownloadsStore().downloadVoiceModel(detector).catch(() => {})
      }
      useUserConfigStore().updateAudioConfig({ speechToTextModel: recognition.modelId, textToSpeechModel: voice.modelId })
      const threadId = await options.ensureSession()
      await options.understanding?.prepare()
      if (stopRequested || disposed) throw new Error('stopped')
      const answer = await api()<{ voiceSessionId: string, sessionId: string }>('/voice/sessions', { method: 'POST', body: { sessionId: threadId } })
      created = answer.voiceSessionId
      if (stopRequested || disposed) throw new Error('stopped')
      voiceSessionId.value = answer.voiceSessionId
      confirmedSessionId.value = answer.sessionId
      startedAt.value = Date.now()
      questions.value = 0
      turns.value = []
      heard.value = ''
      paused.value = false
      lastSentHearing = null
      restartTimes = []
      if (handsFree.value) {
        if (monitorId === null) state.value = 'ready'
        await startMonitor()
      } else {
        state.value = 'ready'
      }
      if (stopRequested || disposed) throw new Error('stopped')
      earcon('start')
      return true
    } catch (failure) {
      if (created) sessionPost(created, 'stop').catch(() => {})
      const cancelled = stopRequested || disposed
      if (voiceSessionId.value === created) {
        voiceSessionId.value = null
        confirmedSessionId.value = null
      }
      await stopMonitor().catch(() => {})
      state.value = 'stopped'
      if (!cancelled) showError(failureText(failure, dialogErrors.startFailed))
      return false
    }
  }

  async function pause(note = ''): Promise<void> {
    if (!voiceSessionId.value || paused.value) return
    paused.value = true
    pauseNote.value = note
    clearDecision()
    stopSilenceTimer()
    await pauseMonitor()
    queue = []
    inFlight = []
    captionChunk.value = null
    await stopSpeech()
    if (state.value === 'speaking') state.value = turnId.value ? 'responding' : 'ready'
  }

  async function resume(): Promise<void> {
    paused.value = false
    pauseNote.value = ''
    if (!turnId.value) await resumeListening()
  }

  async function sendText(text: string): Promise<void> {
    if (!voiceSessionId.value || turnId.value || !text.trim()) return
    stopSilenceTimer()
    turnInProgress = true
    await pauseMonitor()
    await submit(text)
  }

  async function cancelTurn(): Promise<void> {
    const id = voiceSessionId.value
    if (!id || !turnId.value) {
      if (id && turnInProgress) endTurn()
      return
    }
    error.value = null
    resetOutput()
    await stopSpeech()
    try {
      // The monitor reports "stopped" before the command answers; that stop is this cancel's own.
      forgetMonitor()
      await invoke('voice_cancel_turn')
      await sessionPost(id, 'cancel')
    } catch (failure) {
      showError(failureText(failure, dialogErrors.cancelFailed))
    }
    turnId.value = null
    turnInProgress = false
    if (handsFree.value) {
      state.value = 'transcribing'
      await resumeListening()
    } else {
      state.value = 'ready'
    }
  }

  async function stop(): Promise<void> {
    stopRequested = true
    const id = voiceSessionId.value
    if (id) earcon('end')
    voiceSessionId.value = null
    confirmedSessionId.value = null
    turnId.value = null
    turnInProgress = false
    startedAt.value = null
    paused.value = false
    pauseNote.value = ''
    clearDecision()
    stoppedAnswer = null
    stopSilenceTimer()
    resetOutput()
    state.value = id ? 'stopping' : 'stopped'
    const results = await Promise.allSettled([
      stopMonitor(),
      stopSpeech(),
      ...(id ? [invoke('voice_cancel_turn'), sessionPost(id, 'stop')] : []),
    ])
    const failed = results.find((result): result is PromiseRejectedResult => result.status === 'rejected')
    if (failed) showError(failureText(failed.reason, dialogErrors.stopFailed))
    state.value = 'stopped'
  }

  function endLocally(): void {
    voiceSessionId.value = null
    confirmedSessionId.value = null
    turnId.value = null
    turnInProgress = false
    resetOutput()
    clearDecision()
    state.value = 'stopped'
    forgetMonitor()
    void stopSpeech()
  }

  // --- Push-to-talk ----------------------------------------------------------------------------

  async function startRecording(): Promise<void> {
    if (!canRecord.value) return
    if (state.value === 'responding' || state.value === 'speaking') await cancelTurn()
    if (state.value === 'awaiting-approval') return
    try {
      await invoke('voice_start_recording', { inputDeviceName: audio().microphoneInputDevice || null })
      state.value = 'recording'
    } catch {
      state.value = 'ready'
      showError(dialogErrors.captureFailed)
    }
  }

  async function stopRecordingAndSubmit(): Promise<void> {
    if (state.value !== 'recording' || !voiceSessionId.value) return
    state.value = 'transcribing'
    try {
      const { languages, language } = recognitionLanguages(audio().language)
      const vocabulary = options.vocabulary ? await options.vocabulary().catch(() => '') : ''
      const text = cleanTranscript(await invoke<string>('voice_stop_recording_and_transcribe', { languages, language, vocabulary }))
      if (!text) {
        state.value = 'ready'
        return
      }
      await submit(text)
    } catch {
      state.value = 'ready'
      showError(dialogErrors.submitFailed)
    }
  }

  // --- Service events --------------------------------------------------------------------------

  function handleStoppedAnswerEvent(event: VoiceDialogEvent): boolean {
    if (!stoppedAnswer || !event.turnId || event.turnId !== stoppedAnswer.turnId || event.turnId === turnId.value) return false
    if (event.type === 'assistant-delta') stoppedAnswer.buffer += event.delta ?? ''
    else if (event.type === 'assistant-reset') {
      stoppedAnswer.rest = []
      stoppedAnswer.buffer = ''
    } else if (event.type === 'turn-completed' || event.type === 'turn-cancelled' || event.type === 'turn-failed') stoppedAnswer.ended = true
    return true
  }

  function handleEvent(event: VoiceDialogEvent): void {
    const thread = options.sessionId.value ?? confirmedSessionId.value
    if (event.sessionId && thread && event.sessionId !== thread) return
    if (event.type === 'session-started') return sessionStarted(event)
    if (!voiceSessionId.value || event.voiceSessionId !== voiceSessionId.value) return
    if (handleStoppedAnswerEvent(event)) return
    if (event.turnId && supersededTurns.has(event.turnId)) return
    switch (event.type) {
      case 'session-stopped':
        voiceSessionId.value = null
        confirmedSessionId.value = null
        turnId.value = null
        turnInProgress = false
        resetOutput()
        state.value = 'stopped'
        void stopMonitor().catch(() => {})
        void stopSpeech()
        break
      case 'turn-started':
        lastSentHearing = null
        turnId.value = event.turnId ?? null
        state.value = 'responding'
        turnCompleted = false
        break
      case 'assistant-activity':
        if (event.title) activity.value = [...activity.value, event.title]
        break
      case 'assistant-delta':
        buffer += event.delta ?? ''
        cutBuffer()
        void speakAll()
        break
      case 'assistant-reset':
        resetOutput()
        state.value = 'responding'
        void stopSpeech()
        break
      case 'interaction-pending': {
        const id = event.interaction?.toolCallId ?? event.toolCallId
        if (id) pendingInteractions.add(id)
        const back = inFlight.length > 0 ? inFlight : captionChunk.value ? [captionChunk.value] : []
        queue.unshift(...back)
        inFlight = []
        captionChunk.value = null
        state.value = 'awaiting-approval'
        void stopSpeech()
        break
      }
      case 'interaction-resolved': {
        if (decision) {
          clearDecision()
          turnInProgress = true
          void pauseMonitor()
        }
        const id = event.toolCallId ?? event.interaction?.toolCallId
        if (id) pendingInteractions.delete(id)
        if (pendingInteractions.size > 0) state.value = 'awaiting-approval'
        else {
          state.value = 'responding'
          void speakAll()
        }
        break
      }
      case 'turn-completed':
        turnCompleted = true
        flushBuffer()
        turns.value = [...turns.value, { who: 'assistant', text: spokenPieces.join(' ') }]
        void speakAll()
        if (nothingLeftToSpeak() && !outputHeld && pendingInteractions.size === 0) finishAnswer()
        break
      case 'turn-cancelled':
      case 'turn-failed':
        resetOutput()
        turnId.value = null
        turnInProgress = false
        state.value = 'ready'
        void stopSpeech()
        if (event.type === 'turn-failed') showError(event.error || dialogErrors.submitFailed)
        void resumeListening()
        break
    }
  }

  // Events and the answers to requests arrive in any order: a confirmation of the session this
  // engine holds changes nothing; one of another session of the thread ends this one here.
  function sessionStarted(event: VoiceDialogEvent): void {
    if (!event.voiceSessionId) return
    if (startRun && !voiceSessionId.value) {
      voiceSessionId.value = event.voiceSessionId
      confirmedSessionId.value = event.sessionId ?? null
      state.value = monitorId !== null ? 'recording' : 'ready'
      return
    }
    if (voiceSessionId.value && event.voiceSessionId !== voiceSessionId.value) endLocally()
  }

  // --- Watchers --------------------------------------------------------------------------------

  watch(() => options.enabled.value, (enabled) => {
    if (!enabled && (isActive.value || startRun)) void stop()
  })
  watch(() => options.sessionId.value, (thread) => {
    if ((isActive.value || startRun) && confirmedSessionId.value && thread !== confirmedSessionId.value) void stop()
  })
  watch(handsFree, async (on) => {
    if (!isActive.value) return
    if (on) {
      try {
        await startMonitor()
      } catch {
        state.value = 'ready'
        showError(dialogErrors.monitorStart)
      }
      return
    }
    await stopMonitor().catch(() => showError(dialogErrors.monitorStop))
    transcript.value = ''
    if ((state.value === 'recording' || state.value === 'transcribing') && !turnId.value) state.value = 'ready'
  })
  watch(error, (now, before) => {
    if (now && now !== before && isActive.value) earcon('error')
  })

  const stopListening = onOtherDialogStart(self, () => {
    if (!isActive.value && !startRun) return
    if (options.onOtherDialog) options.onOtherDialog()
    else void stop()
  })

  if (getCurrentScope()) {
    onScopeDispose(() => {
      disposed = true
      stopListening()
      if (isActive.value || startRun) void stop()
      else stopSilenceTimer()
    })
  }

  return {
    voiceSessionId, state, isActive, error, canRecord, canCancelTurn, transcript, automaticRecognition, statusText,
    caption, captionTail: shownCaptionTail, hearing, heard, paused, pauseNote, activity, decisionListening, questions,
    startedAt, turns, turnId,
    listenForDecision, start, pause, resume, sendText, stop, startRecording, stopRecordingAndSubmit, cancelTurn, handleEvent,
  }
}

export type VoiceDialogEngine = ReturnType<typeof useVoiceDialogEngine>
