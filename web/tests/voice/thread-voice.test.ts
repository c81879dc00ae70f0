// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, ref, type EffectScope } from 'vue'
import { useSessionEventFilter } from '../../app/composables/research/useSessionEventFilter'
import { useDictationActive } from '../../app/composables/useDictationActive'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useDictationRecorder } from '../../app/composables/voice/useDictationRecorder'
import { useThreadVoice } from '../../app/composables/voice/useThreadVoice'
import type { VoiceDialogEvent } from '../../app/composables/voice/useVoiceDialogEngine'
import { useNavigationStore } from '../../app/stores/navigation'
import { useProjectsStore } from '../../app/stores/projects'
import { useUserConfigStore } from '../../app/stores/user-config'
import { liveTargetKeys } from '../../app/utils/live-target-storage'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { defaultVocabularyTerms, forgetVocabularyNoteTitles } from '../../app/utils/voice/speech-vocabulary'
import { appendDictation, readVoiceSessionRecords, recordMinutes } from '../../app/utils/voice/voice-session-records'
import { installDesktopShell, removeDesktopShell } from '../activity/desktop-shell'
import { closeWindow, eventually as eventuallyWithin, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'
import { scriptedVoiceShell } from './scripted-voice-shell'

const service = useReferenceService()
const thread = 'thread-talk'
const scopes: EffectScope[] = []
const eventually = <T>(check: () => T | Promise<T>, what: string) => eventuallyWithin(check, what, 4_000)

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
  useServiceAuth().setActiveTeam('team-demo')
  await service.fixture('seed', { threads: [{ id: thread, projectId: 'project-demo', title: 'Talk', messages: [] }] })
  useUserConfigStore().updateAudioConfig({ enabled: true, voiceSounds: false })
})
afterEach(() => {
  for (const scope of scopes.splice(0)) scope.stop()
  stopServiceEventStream()
  removeDesktopShell()
  closeWindow()
})

function threadVoice(input = ref('')) {
  const scope = effectScope()
  scopes.push(scope)
  const voice = scope.run(() => {
    const events = useSessionEventFilter(thread, 'project-demo')
    return useThreadVoice({
      sessionId: ref(thread), sessionTitle: 'Talk', projectId: 'project-demo', open: true, input,
      ensureSession: async () => thread, lastMessageId: 'm-9',
      onEvent: handler => events.onEvent('voice-dialog-event', event => handler(event.data as VoiceDialogEvent)),
    })
  })!
  return { voice, scope, input }
}

async function subscribed(): Promise<void> {
  await eventually(async () => (await service.fixture('sockets', undefined, 'GET')).sockets
    .some((socket: { subscriptions: string[] }) => socket.subscriptions.includes('voice-dialog-event')), 'the thread\'s events')
}

describe('a live conversation in a thread', () => {
  it('leaves a record after the last message when it asked questions, and none when it asked nothing', async () => {
    const native = scriptedVoiceShell()
    const { voice } = threadVoice()
    await subscribed()
    expect(await voice.start()).toBe(true)
    expect(useDictationActive().value).toBe(true)
    expect(JSON.parse(window.localStorage.getItem(liveTargetKeys.current)!)).toEqual({ sessionId: thread, projectId: 'project-demo', title: 'Talk' })
    expect(voice.suggestions.value).toEqual(['What needs me?', 'Summarize this thread', 'What should I do next?'])
    for (const [utterance, text] of [[1, 'first question'], [2, 'second question']] as const) {
      await eventually(() => voice.state.value === 'recording', 'listening')
      native.final(text, utterance)
      await eventually(() => voice.engine.turns.value.length === utterance * 2 && voice.state.value === 'recording', 'the answer')
    }
    expect(voice.suggestions.value).toEqual([])
    await voice.stop()
    const [record] = readVoiceSessionRecords(thread)
    expect(record).toMatchObject({ afterMessageId: 'm-9', questions: 2 })
    expect(record!.turns.map(turn => turn.who)).toEqual(['you', 'assistant', 'you', 'assistant'])
    expect(voice.recordsAfter('m-9')).toHaveLength(1)
    expect(useDictationActive().value).toBe(false)

    expect(await voice.start()).toBe(true)
    await voice.stop()
    expect(readVoiceSessionRecords(thread)).toHaveLength(1)
  })

  it.each([
    [{ startedAt: 0, endedAt: 30_000 }, 1],
    [{ startedAt: 0, endedAt: 150_000 }, 3],
  ])('counts %o as %i min', (times, minutes) => {
    expect(recordMinutes(times)).toBe(minutes)
  })
})

describe('the vocabulary hint', () => {
  // The thread's project as the workspace knows it: loaded from the service, open in the route.
  async function projectInView(): Promise<string> {
    forgetVocabularyNoteTitles()
    await service.fixture('knowledge', { notes: [{ projectId: 'project-demo', title: 'Ledger — rounding rules' }] })
    await useProjectsStore().fetchProjects()
    const name = useProjectsStore().projects.find(project => project.id === 'project-demo')?.name
    expect(name).toBeTruthy()
    useNavigationStore().setProjectContext('project-demo')
    return `${defaultVocabularyTerms.join(', ')}. Ledger. ${name}`
  }

  it('reaches the recogniser with what was dictated', async () => {
    const expected = await projectInView()
    const shell = installDesktopShell({ voice_start_recording: () => null, voice_stop_recording_and_transcribe: () => 'Ledger' })
    const { voice } = threadVoice()
    await voice.toggleDictation()
    await voice.toggleDictation()
    expect(shell.callsOf('voice_stop_recording_and_transcribe').map(call => call.vocabulary)).toEqual([expected])
  })

  it('reaches the hands-free monitor of a live conversation', async () => {
    const expected = await projectInView()
    const native = scriptedVoiceShell()
    const { voice } = threadVoice()
    await subscribed()
    expect(await voice.start()).toBe(true)
    expect(native.shell.callsOf('voice_start_auto_monitoring').map(call => call.vocabulary)).toEqual([expected])
    await voice.stop()
  })
})

describe('dictation and reading aloud', () => {
  it.each([
    ['', 'hello', 'hello'],
    ['Fix the ', 'build', 'Fix the build'],
    ['Fix the', 'build', 'Fix the build'],
  ])('“%s” + “%s” → “%s”', (text, dictated, result) => {
    expect(appendDictation(text, dictated)).toBe(result)
  })

  it('puts what was said into the composer after a space', async () => {
    const shell = installDesktopShell({
      voice_start_recording: () => null,
      voice_stop_recording_and_transcribe: () => 'run the tests',
    })
    const { voice, input } = threadVoice(ref('Please '))
    await voice.toggleDictation()
    expect(voice.dictationState.value).toBe('recording')
    expect(useDictationActive().value).toBe(true)
    await voice.toggleDictation()
    expect(input.value).toBe('Please run the tests')
    expect(shell.callsOf('voice_stop_recording_and_transcribe')[0]).toMatchObject({ languages: ['en', 'ru'], language: 'en' })
  })

  it('cancels the recording when it is unmounted while dictating', async () => {
    const shell = installDesktopShell({ voice_start_recording: () => null, voice_cancel_turn: () => null })
    const scope = effectScope()
    const recorder = scope.run(() => useDictationRecorder({ enabled: true, onText: () => {}, vocabulary: async () => '' }))!
    await recorder.start()
    scope.stop()
    expect(shell.callsOf('voice_cancel_turn')).toEqual([{}])
  })

  it('stops a message that is being read, and moves from one message to another', async () => {
    const shell = installDesktopShell({ voice_stop_speech: () => null, voice_model_select: () => null, voice_speak: () => new Promise(() => {}) })
    const { voice } = threadVoice()
    voice.toggleSpeech({ id: 'a-1', content: 'First answer.' }, 0)
    await eventually(() => voice.speakingMessageId.value === 'a-1', 'the first message read')
    voice.toggleSpeech({ content: 'Second answer.' }, 3)
    await eventually(() => voice.speakingMessageId.value === 'assistant-message-3', 'the second message read')
    voice.toggleSpeech({ content: 'Second answer.' }, 3)
    await eventually(() => voice.speakingMessageId.value === null, 'silence')
    expect(shell.callsOf('voice_speak').map(call => call.text)).toEqual(['First answer.', 'Second answer.'])
  })

  it('offers nothing in a plain browser', () => {
    const { voice } = threadVoice()
    expect([voice.audioSupported, voice.enabled.value]).toEqual([false, false])
  })
})
