import { computed, getCurrentScope, onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import { translateMessage } from '../../../i18n/translate'
import { isDesktopShell } from '../../../shell/bridge'
import { useUserConfigStore } from '../../stores/user-config'
import { forgetLiveTarget, rememberLiveTarget } from '../../utils/live-target-storage'
import { speechVocabulary } from '../../utils/voice/speech-vocabulary'
import {
  appendDictation, readVoiceSessionRecords, writeVoiceSessionRecords, type VoiceSessionRecord,
} from '../../utils/voice/voice-session-records'
import { useDictationActive } from '../useDictationActive'
import { spokenApprovals, type PendingToolCall } from './useSpokenApprovals'
import { useDictationRecorder } from './useDictationRecorder'
import { useMessageSpeech } from './useMessageSpeech'
import { useVoiceDialogEngine, type VoiceDialogEvent } from './useVoiceDialogEngine'
import { useVoiceIntentClient } from './useVoiceIntentClient'

// Voice in one thread: dictation into the composer, reading answers aloud, and a live spoken
// conversation that leaves a record in the thread.

export interface ThreadVoiceOptions {
  sessionId: Ref<string | null>
  sessionTitle: MaybeRefOrGetter<string>
  projectId: MaybeRefOrGetter<string | null>
  open: MaybeRefOrGetter<boolean>
  input: Ref<string>
  ensureSession: () => Promise<string>
  lastMessageId: MaybeRefOrGetter<string | null>
  pendingCall?: MaybeRefOrGetter<PendingToolCall | null>
  resolveCall?: (value: unknown) => Promise<unknown>
  /** Hands every voice-dialog event of the thread to the handler; answers the function that stops it. */
  onEvent: (handler: (event: VoiceDialogEvent) => void) => unknown
}

export function useThreadVoice(options: ThreadVoiceOptions) {
  const userConfig = useUserConfigStore()
  const audio = computed(() => userConfig.audio)
  const audioSupported = isDesktopShell()
  const audioEnabled = computed(() => audio.value.enabled)
  const enabled = computed(() => audioSupported && audioEnabled.value)
  const speech = useMessageSpeech()
  const dictationActive = useDictationActive()

  const engine = useVoiceDialogEngine({
    sessionId: options.sessionId,
    enabled,
    ensureSession: options.ensureSession,
    speak: speech.speak,
    enqueueSpeech: speech.enqueueSpeech,
    stopSpeech: speech.stop,
    handsFree: ref(true),
    vocabulary: speechVocabulary(),
    understanding: useVoiceIntentClient(),
  })
  options.onEvent((event) => {
    if (enabled.value) engine.handleEvent(event)
  })

  const dictation = useDictationRecorder({
    enabled,
    onText: (text) => { options.input.value = appendDictation(options.input.value, text) },
  })

  watch([() => engine.isActive.value, () => engine.paused.value, () => dictation.state.value], ([active, paused, dictating]) => {
    dictationActive.value = (active && !paused) || dictating === 'recording'
  }, { immediate: true })

  watch(enabled, (on) => { if (!on) void speech.stop() })
  watch(() => toValue(options.open), (open) => {
    if (open) return
    void speech.stop()
    void engine.stop()
  })

  // Records of the spoken conversations of this thread.
  const records = ref<VoiceSessionRecord[]>([])
  watch(options.sessionId, (threadId) => { records.value = threadId ? readVoiceSessionRecords(threadId) : [] }, { immediate: true })
  let heldStart: number | null = null
  watch(engine.startedAt, (startedAt) => { if (startedAt !== null) heldStart = startedAt })
  watch(engine.isActive, (active, was) => {
    const threadId = options.sessionId.value
    if (active || !was || !threadId || heldStart === null) return
    const startedAt = heldStart
    heldStart = null
    if (engine.questions.value < 1) return
    const record: VoiceSessionRecord = {
      id: String(startedAt), afterMessageId: toValue(options.lastMessageId), startedAt, endedAt: Date.now(),
      questions: engine.questions.value, turns: engine.turns.value.map(turn => ({ ...turn })),
    }
    records.value = [...readVoiceSessionRecords(threadId), record]
    writeVoiceSessionRecords(threadId, records.value)
  })
  const recordsAfter = (messageId: string | null) => records.value.filter(record => record.afterMessageId === messageId)

  const suggestions = computed(() => engine.questions.value > 0
    ? []
    : [translateMessage('voice.thread.suggestNeeds'), translateMessage('voice.thread.suggestSummary'), translateMessage('voice.thread.suggestNext')])
  const activity = computed(() => engine.activity.value.slice(-3))

  if (options.pendingCall && options.resolveCall) {
    spokenApprovals({
      pendingCall: options.pendingCall,
      awaiting: () => engine.state.value === 'awaiting-approval',
      paused: engine.paused,
      language: () => audio.value.language,
      listen: (prompt, answer) => engine.listenForDecision(prompt, answer),
      resolve: options.resolveCall,
    })
  }

  // The thread shown here is the one the Live window talks to.
  if (audioSupported) {
    watch(
      () => [options.sessionId.value, toValue(options.sessionTitle), toValue(options.projectId)] as const,
      ([threadId, title, projectId]) => {
        if (threadId) rememberLiveTarget({ sessionId: threadId, title: title || translateMessage('pages.thread'), ...(projectId ? { projectId } : {}) })
      },
      { immediate: true },
    )
  }

  const speechId = (message: { id?: string | null }, index: number) => message.id || `assistant-message-${index}`
  function toggleSpeech(message: { id?: string | null, content?: string }, index: number): void {
    const id = speechId(message, index)
    if (speech.activeMessageId.value === id) void speech.stop()
    else void speech.speak(message.content ?? '', id)
  }

  if (getCurrentScope()) {
    onScopeDispose(() => {
      dictationActive.value = false
      void speech.stop()
      const threadId = options.sessionId.value
      if (audioSupported && threadId) forgetLiveTarget(threadId)
    })
  }

  return {
    audioEnabled, enabled, audioSupported,
    liveCaptions: computed(() => audio.value.liveCaptions),
    talkOver: computed(() => audio.value.talkOver),
    speakingMessageId: speech.activeMessageId,
    audioError: speech.error,
    speechId, toggleSpeech,
    state: engine.state, sessionActive: engine.isActive, error: engine.error, caption: engine.caption, captionTail: engine.captionTail,
    hearing: engine.hearing, heard: engine.heard, paused: engine.paused, pauseNote: engine.pauseNote,
    start: engine.start, stop: engine.stop, pause: () => engine.pause(), resume: engine.resume, sendText: engine.sendText,
    suggestions, activity, recordsAfter, records,
    dictationState: dictation.state, dictationError: dictation.error, toggleDictation: dictation.toggle,
    engine,
  }
}
