import { computed, effectScope, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import { translateMessage } from '../../../i18n/translate'
import { invoke, isDesktopShell, listen, type UnlistenFn } from '../../../shell/bridge'
import { usePendingToolCallTracker } from '../research/usePendingToolCallTracker'
import { useSessionEventFilter } from '../research/useSessionEventFilter'
import { useServiceAuth } from '../useServiceAuth'
import { useProjectsStore } from '../../stores/projects'
import { useUserConfigStore } from '../../stores/user-config'
import {
  liveIdeasPath, liveTargetPath, readLiveProject, readLiveTarget, rememberLiveTarget, type LiveProject, type LiveTarget,
} from '../../utils/live-target-storage'
import { voiceTone, voiceToneLabelKey } from '../../utils/voice/dialog'
import { speechVocabulary } from '../../utils/voice/speech-vocabulary'
import { splitSettledText } from '../../utils/voice/transcript-text'
import { useLiveIntents } from './useLiveIntents'
import { useLocalSpeechPlayer } from './useLocalSpeechPlayer'
import { spokenApprovals } from './useSpokenApprovals'
import { useVoiceDialogEngine, type VoiceDialogEvent } from './useVoiceDialogEngine'
import { useVoiceIntentClient } from './useVoiceIntentClient'

// The Live window's conversation: which thread it talks to, the push-to-talk shortcut's press and
// release, the farewell before the window hides, and what the window shows.

export const longHoldMs = 400
export const farewellMs = 1_800

interface LiveAnywhereEvent {
  action?: string
  text?: string
}

const ignore = () => {}

export function useLiveDialog() {
  const userConfig = useUserConfigStore()
  const projects = useProjectsStore()
  const auth = useServiceAuth()
  const audio = computed(() => userConfig.audio)
  const signedIn = computed(() => auth.isAuthenticated.value)

  const target = ref<LiveTarget | null>(null)
  const liveProject = ref<LiveProject | null>(readLiveProject())
  const expanded = ref(false)
  const message = ref('')
  const endAfterAnswer = ref(false)
  const threadId = computed(() => target.value?.sessionId ?? null)

  const shownProject = computed<LiveProject | null>(() => {
    const projectId = target.value?.projectId
    if (!projectId) return liveProject.value
    if (liveProject.value?.id === projectId) return liveProject.value
    const known = projects.projects.find(project => project.id === projectId)
    return { id: projectId, name: known?.name ?? translateMessage('live.projectFallback') }
  })

  const player = useLocalSpeechPlayer()
  const intents = useLiveIntents({ enabled: true, project: shownProject, language: () => audio.value.language, sessionId: threadId })

  async function ensureSession(): Promise<string> {
    if (threadId.value) return threadId.value
    const created = await projects.createDraftResearchSession({ actionMode: 'planning' })
    target.value = { sessionId: created.id, title: (typeof created.title === 'string' && created.title) || translateMessage('pageTitles.newThread') }
    rememberLiveTarget(target.value)
    return created.id
  }

  const engine = useVoiceDialogEngine({
    sessionId: threadId,
    enabled: computed(() => audio.value.enabled),
    ensureSession,
    speak: player.speak,
    enqueueSpeech: player.enqueueSpeech,
    stopSpeech: player.stop,
    handsFree: ref(true),
    handleLocally: intents.handle,
    vocabulary: speechVocabulary({
      currentProjectId: () => shownProject.value?.id ?? null,
      // The window may not have loaded the projects: the remembered project still gives its name.
      project: id => projects.projects.find(project => project.id === id) ?? (liveProject.value?.id === id ? liveProject.value : undefined),
    }),
    understanding: useVoiceIntentClient(),
    onOtherDialog: () => void end(),
  })

  // The thread's events and its waiting tool call. The window opens its realtime channel only
  // once a dialog first starts, and keeps it while the page lives.
  const threadEvents = effectScope()
  let followingThread = false
  function followThreadEvents(): void {
    if (followingThread) return
    followingThread = true
    threadEvents.run(() => {
      const events = useSessionEventFilter(threadId, () => target.value?.projectId ?? null, signedIn)
      events.onEvent('voice-dialog-event', event => engine.handleEvent(event.data as VoiceDialogEvent))
      const tracker = usePendingToolCallTracker({
        sessionId: threadId,
        connected: events.isConnected,
        getCalls: sessionId => projects.getResearchToolCalls(sessionId),
        resolveCall: (sessionId, toolCallId, value) => projects.resolveResearchToolCall(sessionId, toolCallId, value),
        onEvent: (type, handler) => events.onEvent(type, handler),
        onError: (text) => { message.value = text ?? '' },
        texts: { notApplied: translateMessage('approvals.resolve.notApplied'), failed: translateMessage('approvals.resolve.failed') },
        playTone: ignore,
      })
      spokenApprovals({
        pendingCall: tracker.pendingResearchToolCall,
        awaiting: () => engine.state.value === 'awaiting-approval',
        paused: engine.paused,
        language: () => audio.value.language,
        listen: (prompt, answer) => engine.listenForDecision(prompt, answer),
        resolve: value => tracker.resolveResearchToolCall(value),
      })
    })
  }

  function chooseTarget(): void {
    const fallback = translateMessage('pages.thread')
    target.value = readLiveTarget('current', fallback) ?? (audio.value.liveTarget === 'last-thread' ? readLiveTarget('last', fallback) : null)
    liveProject.value = readLiveProject()
  }

  let hideTimer: ReturnType<typeof setTimeout> | null = null

  function cancelHide(): void {
    if (hideTimer) clearTimeout(hideTimer)
    hideTimer = null
  }

  async function begin(): Promise<boolean> {
    // A begin during the farewell keeps the window: it now holds a listening dialog.
    cancelHide()
    message.value = ''
    if (engine.isActive.value) return true
    if (!signedIn.value) {
      message.value = translateMessage('live.signInFirst')
      return false
    }
    chooseTarget()
    followThreadEvents()
    return engine.start()
  }

  function hide(): void {
    hideTimer = null
    message.value = ''
    intents.captured.value = null
    expanded.value = false
    invoke('live_hide').catch(ignore)
  }

  async function end(): Promise<void> {
    endAfterAnswer.value = false
    const title = target.value && engine.questions.value > 0 ? target.value.title : null
    await engine.stop()
    cancelHide()
    if (title) {
      message.value = translateMessage('live.saved', { title })
      hideTimer = setTimeout(hide, farewellMs)
    } else {
      hide()
    }
  }

  let pressedAt = 0
  let wasActive = false

  function onLiveAnywhere(event: LiveAnywhereEvent): void {
    switch (event.action) {
      case 'press':
        pressedAt = Date.now()
        wasActive = engine.isActive.value
        if (!wasActive) void begin()
        break
      case 'release': {
        const long = Date.now() - pressedAt >= longHoldMs
        if (long && !wasActive) endAfterAnswer.value = true
        else if (!long && wasActive) void end()
        break
      }
      case 'talk':
        void begin()
        break
      case 'ask':
        if (event.text) void begin().then((started) => { if (started) void engine.sendText(event.text!) })
        break
    }
  }

  watch([engine.questions, engine.state], ([questions, state]) => {
    if (endAfterAnswer.value && questions >= 1 && (state === 'recording' || state === 'ready')) void end()
  })
  watch(engine.isActive, on => { invoke('live_set_mic_on', { on }).catch(ignore) })

  function toggleExpanded(): void {
    expanded.value = !expanded.value
    invoke('live_show', { expanded: expanded.value }).catch(ignore)
  }

  function openTarget(): void {
    const path = target.value ? liveTargetPath(target.value) : null
    if (path) invoke('live_open_main', { path }).catch(ignore)
  }

  function openSignIn(): void {
    invoke('live_open_main', { path: '/auth/login' }).catch(ignore)
  }

  function openIdeas(): void {
    const project = intents.captured.value?.project
    const path = project ? liveIdeasPath(project.id) : null
    if (path) invoke('live_open_main', { path }).catch(ignore)
  }

  async function undo(): Promise<void> {
    try {
      message.value = (await intents.undo())?.reply ?? translateMessage('live.undoFailed')
    } catch {
      message.value = translateMessage('live.undoFailed')
    }
  }

  const tone = computed(() => voiceTone(engine.state.value, engine.paused.value, engine.error.value, engine.hearing.value))
  const toneLabel = computed(() => engine.state.value === 'starting'
    ? translateMessage('voiceLive.starting')
    : translateMessage(voiceToneLabelKey(tone.value, audio.value.talkOver)))
  const caption = computed(() => {
    if (message.value) return { settled: message.value, tail: '' }
    if (engine.error.value) return { settled: engine.error.value, tail: '' }
    return splitSettledText(engine.caption.value, engine.captionTail.value)
  })

  let unlisten: UnlistenFn | null = null
  let unmounted = false
  onMounted(async () => {
    if (!isDesktopShell()) return
    const remove = await listen<LiveAnywhereEvent>('live-anywhere', ({ payload }) => onLiveAnywhere(payload ?? {}))
    if (unmounted) remove()
    else unlisten = remove
  })
  onBeforeUnmount(() => {
    unmounted = true
    unlisten?.()
    cancelHide()
    void engine.stop()
    threadEvents.stop()
  })

  return {
    engine, target, shownProject, expanded, message, endAfterAnswer, signedIn, tone, toneLabel, caption, captured: intents.captured,
    begin, end, toggleExpanded, openTarget, openSignIn, openIdeas, undo, onLiveAnywhere,
  }
}
